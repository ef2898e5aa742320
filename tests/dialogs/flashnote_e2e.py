"""flashnote end to end: the built notice on Xvfb with evilwm, keys through
XTest, its key lines and exit status."""
import time
import unittest

from dialog_session import Dialog, end_of, program_path
from xsession import XSession


def flashnote(x, *args):
    return Dialog(x, "flashnote", args)


class Flashnote(unittest.TestCase):
    def test_default_closes_after_about_three_seconds(self):
        with XSession() as x:
            d = flashnote(x, "Saved")
            d.proc.wait(10)
            ended = time.monotonic() - d.started
            self.assertEqual(d.finish(), (0, b""))
            self.assertTrue(2.5 <= ended <= 6, ended)

    def test_no_seconds_closes_at_once(self):
        for seconds in ("0", "now", "-0.9"):
            with self.subTest(seconds), XSession() as x:
                started = time.monotonic()
                p = x.start([program_path("flashnote"), "Saved", seconds])
                p.wait(10)
                ended = time.monotonic() - started
                self.assertEqual(end_of(p), (0, b""))
                self.assertLess(ended, 2.5)

    def test_minus_one_stays_until_menu(self):
        with XSession() as x:
            d = flashnote(x, "Picture saved to the card", "-1")
            self.assertTrue(d.running_after(5))
            d.screenshot("flashnote.png")
            x.key("Menu")
            self.assertEqual(d.finish(), (0, b""))

    def test_other_keys_are_echoed_at_once_and_end_nothing(self):
        with XSession() as x:
            d = flashnote(x, "Saved", "-1")
            for key in ("Up", "Return"):
                x.key(key)
                self.assertEqual(d.read_line(), b"Key: %s\n" % key.encode())
            self.assertTrue(d.running_after(1))
            x.key("KP_Enter")
            self.assertEqual(d.finish(), (0, b""))

    def test_close_request_ends_it(self):
        with XSession() as x:
            d = flashnote(x, "Saved", "-1")
            x.close_request(d.wid)
            self.assertEqual(d.finish(), (0, b""))


if __name__ == "__main__":
    unittest.main()
