"""askpick end to end: the built dialog on Xvfb with evilwm, taps and keys
through XTest, what it writes and its exit status."""
import unittest

from dialog_session import PATIENCE, Dialog, command
from xsession import XSession, finish

BACKGROUND, CHOICE, CANCEL = (0, 20, 30), (20, 40, 60), (120, 0, 0)
FRAME = (240, 240, 240)  # round the button that has the focus
ROW = 80  # the message row, each row of choices and CANCEL's
USAGE = b"Usage:\naskpick message choice choice [choice...] (2 to 8 choices)\n"
ISO = ("ISO?", "100", "200", "400")


def columns(count):
    return count if count <= 4 else (count + 1) // 2


def rows(count):
    return -(-count // columns(count))


def cell(count, i):
    """(left, top, width) of choice i's cell in a window of count choices."""
    width = 720 // columns(count)
    return width * (i % columns(count)), ROW + ROW * (i // columns(count)), width


def centre(count, i):
    left, top, width = cell(count, i)
    return left + width // 2, top + ROW // 2


def cancel_centre(count):
    return 360, ROW + ROW * rows(count) + ROW // 2


def askpick(x, *args):
    # The second choice's cell: clear of its text, and of the frame of the
    # first, which has the focus.
    left, top, _ = cell(len(args) - 1, 1)
    return Dialog(x, "askpick", args, drawn=((left + 6, top + 6), CHOICE))


class Askpick(unittest.TestCase):
    def test_layout_at_origin_a_cell_per_choice_and_cancel(self):
        for count in range(2, 9):
            with self.subTest(count=count), XSession() as x:
                d = askpick(x, "Pick one", *("choice %d" % i for i in range(1, count + 1)))
                self.assertEqual((d.left, d.top, d.width), (0, 0, 720))
                self.assertEqual(d.height, ROW * (rows(count) + 2))
                # Below the top edge, which EFL 1.7's default background shades.
                self.assertEqual(d.pixel(4, 40, BACKGROUND), BACKGROUND)
                for i in range(count):
                    # Near two opposite corners: at least 160 by 80 each.
                    left, top, width = cell(count, i)
                    self.assertGreaterEqual(width, 160)
                    for at in ((left + 6, top + 6), (left + width - 7, top + ROW - 7)):
                        self.assertEqual(d.pixel(*at, CHOICE), CHOICE, (i, at))
                _, y = cancel_centre(count)
                for at in ((6, y - 30), (713, y + 30)):
                    self.assertEqual(d.pixel(*at, CANCEL), CANCEL, at)
                if count == 6:
                    d.screenshot("askpick.png")

    def test_a_tap_writes_the_choice_as_given(self):
        # Far beyond a text field, and within a pipe's buffer, which the
        # test reads only once the dialog has ended.
        long_choice = b"9" * 40000
        cases = [  # choices, the one tapped
            ((b"100", b"200", b"400"), 0),
            ((b"100", b"200", b"400"), 2),
            ((b"a", b"b", b"c", b"d", b"e", b"f", b"g", b"h"), 7),
            ((b"<b>800</b>", b"a&amp;b"), 0),
            ((b"<b>800</b>", b"a&amp;b"), 1),
            ((b"", b"x"), 0),
            ((b"two words\tand a tab", b"\xff\xfe\xc3("), 1),
            ((b"line\nend", b"x"), 0),
            ((long_choice, b"short"), 0),
        ]
        for choices, tapped in cases:
            with self.subTest(choices=[c[:20] for c in choices], tapped=tapped), \
                    XSession() as x:
                d = askpick(x, b"Pick one", *choices)
                d.click(*centre(len(choices), tapped))
                self.assertEqual(d.finish(), (0, choices[tapped]))

    def test_markup_in_a_choice_is_shown_not_obeyed(self):
        with XSession() as x:
            d = askpick(x, "Colour?", "<color=#ff0000>red</color>", "plain")
            left, top, width = cell(2, 0)
            # Inside the frame of the focus.
            seen = d.colours("askpick-markup.png", left + 8, top + 8, width - 16, ROW - 16)
            self.assertFalse({c for c in seen if c[0] > 150 and c[1] < 80 and c[2] < 80}, seen)
            self.assertTrue({c for c in seen if min(c) > 200}, "the text shows")

    def test_cancel_menu_and_close_write_nothing(self):
        for finish_by in ("CANCEL", "Menu", "close"):
            with self.subTest(finish_by), XSession() as x:
                d = askpick(x, *ISO)
                if finish_by == "CANCEL":
                    d.click(*cancel_centre(3))
                elif finish_by == "close":
                    x.close_request(d.wid)
                else:
                    x.key(finish_by)
                self.assertEqual(d.finish(), (255, b""))

    def test_keys(self):
        eight = ("Q", "a", "b", "c", "d", "e", "f", "g", "h")
        cases = [  # arguments, keys, status and output
            (ISO, ["1"], (0, b"100")),
            (ISO, ["3"], (0, b"400")),
            (ISO, ["KP_2"], (0, b"200")),
            (eight, ["8"], (0, b"h")),
            # The first choice has the focus at open; arrows and Tab move it.
            (ISO, ["Return"], (0, b"100")),
            (ISO, ["KP_Enter"], (0, b"100")),
            (ISO, ["Right", "Return"], (0, b"200")),
            (ISO, ["Tab", "KP_Enter"], (0, b"200")),
            (eight, ["Down", "Return"], (0, b"e")),
            (eight, ["Right", "Down", "KP_Enter"], (0, b"f")),
            (ISO, ["Down", "Return"], (255, b"")),
        ]
        for args, keys, answer in cases:
            with self.subTest(args=args[1:], keys=keys), XSession() as x:
                d = askpick(x, *args)
                for key in keys:
                    x.key(key)
                self.assertEqual(d.finish(), answer)

    def test_the_focused_choice_is_framed(self):
        with XSession() as x:
            d = askpick(x, *ISO)
            # The first choice's left edge, framed at open, plain once the
            # focus has moved on.
            self.assertEqual(d.pixel(2, 120, FRAME), FRAME)
            x.key("Right")
            self.assertEqual(d.pixel(2, 120, CHOICE), CHOICE)
            x.key("Left")
            self.assertEqual(d.pixel(2, 120, FRAME), FRAME)
            x.key("Menu")
            self.assertEqual(d.finish(), (255, b""))

    def test_other_keys_end_nothing(self):
        with XSession() as x:
            d = askpick(x, *ISO)
            for key in ("4", "9", "0", "a", "menu"):
                x.key(key)
            self.assertTrue(d.running_after(1))
            x.key("2")
            self.assertEqual(d.finish(), (0, b"200"))

    def test_fewer_than_two_or_more_than_eight_choices_give_the_usage(self):
        nine = ["Q"] + [str(i) for i in range(1, 10)]
        for args in ([], ["ISO?"], ["ISO?", "100"], nine):
            with self.subTest(count=max(len(args) - 1, 0)), XSession() as x:
                p = x.start(command("askpick") + args)
                status, out, err = finish(p, 10 * PATIENCE)
                # After the toolkit's own lines, if any.
                self.assertEqual((status, out), (1, b""))
                self.assertTrue(err.endswith(USAGE), err)
                self.assertEqual(err.count(b"Usage:"), 1, err)

    def test_an_answer_that_cannot_be_written_gives_one(self):
        with XSession() as x:
            p = x.start(["sh", "-c", 'exec "$@" >/dev/full', "sh"] + command("askpick") + list(ISO))
            x.focus(x.wait_window(p, 10 * PATIENCE)[0])
            x.key("2")
            status, _, err = finish(p, 10 * PATIENCE)
            self.assertEqual(status, 1)
            self.assertIn(b"askpick: cannot write the answer: No space left on device",
                          err.splitlines())


if __name__ == "__main__":
    unittest.main()
