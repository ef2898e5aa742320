#include <gtest/gtest.h>
#include <string.h>

#include "press.h"
#include "settings.h"

class PressTiming : public ::testing::Test {
protected:
  void SetUp() override
  {
    memset(presses, 0, sizeof(presses));
    button_number = 6;
    button_longpress = 1000;
  }

  static const char *outcome(bool stores, bool recalls)
  {
    return stores && recalls ? "both" : stores ? "store" : recalls ? "recall" : "none";
  }

  // The signals of one press after its pointer events, in the toolkit's
  // order: pressed, unpressed, clicked.
  static const char *signals(const char *label)
  {
    press_started(label);
    bool stores = release_stores(label);
    bool recalls = click_recalls(label);
    return outcome(stores, recalls);
  }

  // One press from `down` held for `held` ms, signalled after both events.
  static const char *press(const char *label, event_time down, event_time held)
  {
    pointer_down(label, down);
    pointer_up(label, down + held);
    return signals(label);
  }
};

TEST_F(PressTiming, ShortRecallsLongStoresExactNeither)
{
  const event_time late = 4294967000u;  // the server's clock wraps during the press
  struct {
    uint32_t longpress;
    event_time down, held;
    const char *action;
  } cases[] = {
      {1000, 5000, 300, "recall"}, {1000, 5000, 1500, "store"},
      {1000, 5000, 1000, "none"},  {1000, 5000, 999, "recall"},
      {1000, 5000, 1001, "store"}, {0, 5000, 1, "store"},
      {0, 5000, 0, "none"},        {4294967295u, 5000, 100000000, "recall"},
      {1000, late, 300, "recall"}, {1000, late, 1500, "store"},
      {1000, late, 1000, "none"},
  };
  for (auto &c : cases) {
    button_longpress = c.longpress;
    EXPECT_STREQ(press("2", c.down, c.held), c.action)
        << "longpress " << c.longpress << " down " << c.down << " held " << c.held;
  }
}

TEST_F(PressTiming, ReleaseWithoutClickStillStoresWhenLong)
{
  pointer_down("2", 1000);
  pointer_up("2", 2500);
  press_started("2");
  EXPECT_TRUE(release_stores("2"));
  pointer_down("2", 3000);
  pointer_up("2", 3300);
  press_started("2");
  EXPECT_FALSE(release_stores("2"));
}

TEST_F(PressTiming, PressesWaitingWhileBusyKeepTheirOwnTimes)
{
  // While a command runs, a hold on 3, a tap on 4, a hold and a tap on 2:
  // all their pointer events come before any of their signals.
  pointer_down("3", 10000);
  pointer_up("3", 11500);
  pointer_down("4", 11800);
  pointer_up("4", 11900);
  pointer_down("2", 12000);
  pointer_up("2", 13500);
  pointer_down("2", 13600);
  pointer_up("2", 13700);
  EXPECT_STREQ(signals("3"), "store");
  EXPECT_STREQ(signals("4"), "recall");
  EXPECT_STREQ(signals("2"), "store");
  EXPECT_STREQ(signals("2"), "recall");
  // Nothing is left over for the next press.
  EXPECT_STREQ(press("3", 20000, 200), "recall");
}

TEST_F(PressTiming, SignalsMissingOrOutOfOrderStillMeetTheirPresses)
{
  // After a busy spell, presses in quick succession: the toolkit may leave
  // out the first press's "pressed" and signal the second button first.
  pointer_down("3", 10000);
  pointer_up("3", 11500);
  pointer_down("4", 11560);
  pointer_up("4", 11660);
  EXPECT_STREQ(signals("4"), "recall");
  bool stores = release_stores("3");
  bool recalls = click_recalls("3");
  EXPECT_STREQ(outcome(stores, recalls), "store");
}

TEST_F(PressTiming, ClickWithoutPointerDoesNothing)
{
  // The keyboard's click: before any press, after a tap that recalled, and
  // while a finger is held on the button.
  button_longpress = 4294967295u;
  EXPECT_FALSE(click_recalls("2"));
  EXPECT_STREQ(press("2", 5000, 300), "recall");
  EXPECT_FALSE(click_recalls("2"));
  pointer_down("2", 6000);
  press_started("2");
  EXPECT_FALSE(click_recalls("2"));
  pointer_up("2", 6100);
  EXPECT_FALSE(release_stores("2"));
  EXPECT_TRUE(click_recalls("2"));
}

TEST_F(PressTiming, ReleaseWithoutPressDoesNothing)
{
  pointer_up("2", 5000);
  EXPECT_STREQ(signals("2"), "none");
  EXPECT_STREQ(press("2", 6000, 1500), "store");
}

TEST_F(PressTiming, MorePressesWaitingThanRoomLeavesTheRestUndone)
{
  const unsigned waiting = pending_max + 1;
  for (unsigned i = 0; i < waiting; i++) {
    pointer_down("5", 1000 * i);
    pointer_up("5", 1000 * i + 200);
  }
  for (unsigned i = 0; i < pending_max; i++)
    EXPECT_STREQ(signals("5"), "recall") << i;
  EXPECT_STREQ(signals("5"), "none");  // the one without room
  EXPECT_STREQ(press("5", 90000, 1500), "store");
}

TEST_F(PressTiming, LabelsOfNoPositionButtonAreIgnored)
{
  for (const char *label : {"0", "7", "X", "", static_cast<const char *>(NULL)}) {
    pointer_down(label, 1000);
    pointer_up(label, 1300);
    EXPECT_STREQ(signals(label), "none") << (label ? label : "(null)");
  }
}
