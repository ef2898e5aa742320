"""askline end to end: the built dialog on Xvfb with evilwm, keys and clicks
through XTest, its standard output and exit status."""
import os
import subprocess
import tempfile
import unittest

from dialog_session import Dialog, end_of, program_path
from helpers import EFL_VERSION, LEFT_BUTTON, RIGHT_BUTTON
from xsession import XSession, temp_dir, wait_until

MESSAGE, FIELD, OK, CANCEL = (60, 60, 60), (20, 30, 40), (60, 120, 60), (120, 0, 0)
# Points of the 720 by 160 grid clear of any text: message top left, field
# top right, CANCEL bottom left, OK bottom right.
MESSAGE_AT, FIELD_AT, CANCEL_AT, OK_AT = (10, 10), (700, 10), (10, 150), (700, 150)
OK_CENTRE, CANCEL_CENTRE = RIGHT_BUTTON, LEFT_BUTTON
# The markup of the answer is the toolkit's: Elementary 1.7 leaves ' as it is.
APOSTROPHE = b"'" if EFL_VERSION < (1, 8) else b"&apos;"
# The theme's text cursor, and the field's cell (x from 361 to 718).
CURSOR, FIELD_LEFT, FIELD_WIDTH = (250, 250, 250), 361, 358


def askline(x, *args, env=None):
    return Dialog(x, "askline", args or ("File name?",), drawn=(OK_AT, OK), env=env)


class Askline(unittest.TestCase):
    def test_grid_at_origin_with_its_cell_colours(self):
        with XSession() as x:
            d = askline(x, "File name?", "OK", "CANCEL", "img_")
            self.assertEqual((d.left, d.top), (0, 0))
            self.assertEqual((d.width, d.height), (720, 160))
            for name, at, rgb in (("message", MESSAGE_AT, MESSAGE), ("field", FIELD_AT, FIELD),
                                  ("OK", OK_AT, OK), ("CANCEL", CANCEL_AT, CANCEL)):
                self.assertEqual(d.pixel(*at, rgb), rgb, name)
            d.screenshot("askline.png")

    def test_ok_writes_the_field_as_it_is(self):
        cases = [  # initial text, typed, written
            ("", "abc", b"abc"),
            ("", "", b""),
            ("12", "", b"12"),
            ("12", "3", b"123"),
            # The field's text is markup: typed reserved characters come out
            # as entities, and an initial text goes in and out as markup.
            ("", "<", b"&lt;"),
            ("", "a&b", b"a&amp;b"),
            ("", "\"'>", b"&quot;" + APOSTROPHE + b"&gt;"),
            ("x&amp;y<b>z", "", b"x&amp;y<b>z"),
        ]
        for initial, typed, written in cases:
            with self.subTest(initial=initial, typed=typed), XSession() as x:
                d = askline(x, "File name?", "OK", "CANCEL", initial)
                if typed:
                    x.type(typed)
                d.click(*OK_CENTRE)
                self.assertEqual(d.finish(), (0, written))

    def test_starts_and_answers_whatever_its_initial_text(self):
        # No initial text, an empty one, a text: keys only, so that nothing
        # but the start is tried.
        cases = [((), b""), (("File name?", "OK", "CANCEL", ""), b""),
                 (("File name?", "OK", "CANCEL", "img_"), b"img_")]
        for args, written in cases:
            with self.subTest(args=args), XSession() as x:
                d = Dialog(x, "askline", args, drawn=(OK_AT, OK))
                self.assertTrue(d.running_after(0.5))
                x.key("KP_Enter")
                self.assertEqual(d.finish(), (0, written))

    def test_the_field_keeps_the_cursor_in_view(self):
        # The cursor is the one thing of its light grey in the field; a
        # text wider than the field scrolls so that the cursor stays in it.
        def cursor_shown(d, name, dx=FIELD_LEFT, width=FIELD_WIDTH):
            return wait_until(lambda: CURSOR in d.colours(name, dx, 2, width, 76), 5)

        digits = "1234567890" * 6
        for initial in ("img_", digits, "a" * 253 + "\u00e9"):
            with self.subTest(initial=initial[:12]), XSession() as x:
                d = askline(x, "File name?", "OK", "CANCEL", initial)
                self.assertTrue(cursor_shown(d, "askline-cursor.png"))
                x.type("ZZZ")
                self.assertTrue(cursor_shown(d, "askline-cursor.png"))
                x.key("Home")  # back to the start, which scrolls into view
                self.assertTrue(cursor_shown(d, "askline-cursor.png", FIELD_LEFT, 12))
                x.key("End")
                d.screenshot("askline-scrolled.png")
                x.key("KP_Enter")
                status, written = d.finish()
                self.assertEqual(status, 0)
                self.assertEqual(written.decode(), initial.replace("\u00e9", "") + "ZZZ")

    def test_number_keypad_flag_keeps_the_field_as_it_is(self):
        with XSession() as x:
            d = askline(x, "How many?", "Yes", "No", "12", "number")
            x.type("3x")
            d.click(*OK_CENTRE)
            self.assertEqual(d.finish(), (0, b"123x"))

    def test_kp_enter_and_close_request_accept(self):
        for finish in ("KP_Enter", "close"):
            with self.subTest(finish), XSession() as x:
                d = askline(x)
                x.type("abc")
                if finish == "close":
                    x.close_request(d.wid)
                else:
                    x.key(finish)
                self.assertEqual(d.finish(), (0, b"abc"))

    def test_cancel_and_menu_write_nothing(self):
        for finish in ("CANCEL", "Menu"):
            with self.subTest(finish), XSession() as x:
                d = askline(x)
                x.type("abc")
                if finish == "CANCEL":
                    d.click(*CANCEL_CENTRE)
                else:
                    x.key(finish)
                self.assertEqual(d.finish(), (255, b""))

    def test_answer_is_complete_when_askline_ends(self):
        # A home of its own: the toolkit starts a new desktop cache daemon,
        # which outlives the dialog; `answer=$(askline)` must not wait for it.
        home, cleanup = temp_dir()
        self.addCleanup(cleanup)
        with XSession() as x:
            d = askline(x, env={"HOME": home})
            x.type("abc")
            d.click(*OK_CENTRE)
            self.assertEqual(d.finish(), (0, b"abc"))

    def test_a_letter_beyond_ascii_typed_without_a_locale(self):
        # A camera's scripts set no locale variable, or the ASCII one, or
        # one that the system lacks: the typed letter still comes through.
        cases = [{}, {"LC_ALL": "C"}, {"LANG": "xx_XX.UTF-8"}]
        for env in cases:
            with self.subTest(env=env), XSession() as x:
                for name in ("LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE"):
                    x.env.pop(name, None)
                x.bind_key("eacute")
                d = askline(x, env=env)
                x.type("caf")
                x.key("eacute")
                d.click(*OK_CENTRE)
                self.assertEqual(d.finish(), (0, b"caf&eacute;"))

    def test_return_ends_nothing(self):
        with XSession() as x:
            d = askline(x)
            x.type("ab")
            x.key("Return")
            self.assertTrue(d.running_after(1))
            x.type("c")
            d.click(*OK_CENTRE)
            self.assertEqual(d.finish(), (0, b"abc"))


    def test_an_answer_that_cannot_be_written_gives_one(self):
        # Standard output as the script hands it over: a full device, a pipe
        # whose reader is gone, closed.
        cases = [("/dev/full", b"No space left on device"),
                 ("pipe without reader", b"Broken pipe"),
                 ("closed", b"Bad file descriptor")]
        for output, reason in cases:
            with self.subTest(output), XSession() as x, tempfile.TemporaryFile() as err:
                argv = [program_path("askline"), "File name?", "OK", "CANCEL", "abc"]
                out = None
                if output == "closed":
                    argv = ["sh", "-c", 'exec "$@" >&-', "sh"] + argv
                elif output == "/dev/full":
                    out = os.open("/dev/full", os.O_WRONLY)
                else:
                    reader, out = os.pipe()
                    os.close(reader)
                p = subprocess.Popen(argv, env=x.env, stdin=subprocess.DEVNULL, stdout=out,
                                     stderr=err)
                if out is not None:
                    os.close(out)
                try:
                    x.wait_window(p)
                    x.key("KP_Enter")
                    self.assertEqual(p.wait(10), 1)
                finally:
                    if p.poll() is None:
                        p.kill()
                        p.wait()
                err.seek(0)
                self.assertIn(b"askline: cannot write the answer: " + reason,
                              err.read().splitlines())

    def test_answers_with_stdin_and_stderr_closed(self):
        # Without those two the toolkit's own descriptors would take 0 and
        # 2, and its cache daemon would hold the script's pipe: a home of
        # its own starts a new one.
        home, cleanup = temp_dir()
        self.addCleanup(cleanup)
        with XSession() as x:
            p = x.start(["sh", "-c", 'exec "$@" <&- 2>&-', "sh", program_path("askline"),
                         "File name?", "OK", "CANCEL", "ab"], env={"HOME": home})
            x.wait_window(p)
            x.type("c")
            x.key("KP_Enter")
            self.assertEqual(end_of(p), (0, b"abc"))


if __name__ == "__main__":
    unittest.main()
