"""askyes end to end: the built dialog on Xvfb with evilwm, keys and clicks
through XTest, and its exit status."""
import unittest

from dialog_session import Dialog
from helpers import ASKYES_BACKGROUND
from xsession import XSession

# The 720 by 80 message row above the two 360 by 80 buttons; its left end
# shows the background.
BACKGROUND_AT, BACKGROUND = ASKYES_BACKGROUND


def askyes(x, *args):
    return Dialog(x, "askyes", args or ("Delete all?",), drawn=(BACKGROUND_AT, BACKGROUND))


class Askyes(unittest.TestCase):
    def test_at_origin_on_its_background(self):
        with XSession() as x:
            d = askyes(x, "Delete all?", "Yes", "No")
            self.assertEqual((d.left, d.top, d.width, d.height), (0, 0, 720, 160))
            for at in (BACKGROUND_AT, (716, 40), (4, 60), (716, 60)):
                self.assertEqual(d.pixel(*at, BACKGROUND), BACKGROUND, at)
            d.screenshot("askyes.png")

    def test_markup_in_the_message_takes_effect(self):
        with XSession() as x:
            d = askyes(x, "<color=#ff0000>Delete</color> all?")
            reds = {c for c in d.colours("askyes-markup.png", 0, 0, 720, 80)
                    if c[0] > 200 and c[1] < 60 and c[2] < 60}
            self.assertTrue(reds)

    def test_buttons_and_keys(self):
        cases = [  # arguments, what the user does, status
            ((), "click left", 0),
            ((), "click right", 255),
            (("Delete all?", "Yes", "No"), "click left", 0),
            (("Delete all?", "Yes", "No"), "click right", 255),
            ((), "Menu", 255),
            ((), "close", 0),
            # CANCEL has the focus, and the toolkit takes "KP_Enter" as a
            # press of the focused button before the dialog's key handler.
            ((), "KP_Enter", 255),
        ]
        for args, action, status in cases:
            with self.subTest(args=args, action=action), XSession() as x:
                d = askyes(x, *args)
                button_y = d.height - 40
                if action == "click left":
                    d.click(180, button_y)
                elif action == "click right":
                    d.click(540, button_y)
                elif action == "close":
                    x.close_request(d.wid)
                else:
                    x.key(action)
                self.assertEqual(d.finish(), (status, b""))

    def test_other_keys_end_nothing(self):
        with XSession() as x:
            d = askyes(x)
            x.key("Up")
            self.assertTrue(d.running_after(1))
            x.close_request(d.wid)
            self.assertEqual(d.finish(), (0, b""))


if __name__ == "__main__":
    unittest.main()
