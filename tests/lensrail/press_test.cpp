#include <gtest/gtest.h>

#include "press.h"
#include "settings.h"

static int64_t test_now;
static int64_t test_clock()
{
  return test_now;
}

class PressTiming : public ::testing::Test {
protected:
  void SetUp() override
  {
    press_clock = test_clock;
    test_now = 1700000000000;  // a wall-clock time in 2023
    ts1 = 0;
    button_longpress = 1000;
  }
  void TearDown() override { press_clock = current_timestamp; }

  // One press held for `held` ms; the toolkit's order: unpressed, clicked.
  const char *release_after(int64_t held)
  {
    press_started();
    test_now += held;
    bool stores = release_stores();
    bool recalls = click_recalls();
    return stores && recalls ? "both" : stores ? "store" : recalls ? "recall" : "none";
  }
};

TEST_F(PressTiming, ShortRecallsLongStoresExactNeither)
{
  struct {
    uint32_t longpress;
    int64_t held;
    const char *action;
  } cases[] = {
      {1000, 300, "recall"}, {1000, 1500, "store"},
      {1000, 1000, "none"},  {1000, 999, "recall"},
      {1000, 1001, "store"}, {0, 1, "store"},
      {0, 0, "none"},        {4294967295u, 100000000, "recall"},
  };
  for (auto &c : cases) {
    button_longpress = c.longpress;
    EXPECT_STREQ(release_after(c.held), c.action)
        << "longpress " << c.longpress << " held " << c.held;
  }
}

TEST_F(PressTiming, ReleaseWithoutClickStillStoresWhenLong)
{
  press_started();
  test_now += 1500;
  EXPECT_TRUE(release_stores());
  press_started();
  test_now += 300;
  EXPECT_FALSE(release_stores());
}

TEST_F(PressTiming, SlowRecallBeforeUnpressedDoesNotAlsoStore)
{
  // "clicked" first; the recall takes 2 s before "unpressed" is handled.
  press_started();
  test_now += 300;
  EXPECT_TRUE(click_recalls());
  test_now += 2000;
  EXPECT_FALSE(release_stores());
  // The next press is timed afresh.
  press_started();
  test_now += 1500;
  EXPECT_TRUE(release_stores());
}

TEST_F(PressTiming, ClickWithoutPressMeasuresFromZero)
{
  button_longpress = 4294967295u;
  EXPECT_FALSE(click_recalls());  // 1.7e12 ms since the epoch exceed any long-press time
  test_now = 1000;
  EXPECT_TRUE(click_recalls());
}

TEST(Clock, MillisecondsOfWallClock)
{
  int64_t t = current_timestamp();
  EXPECT_GT(t, 1600000000000);  // past 2020 in ms: the seconds were widened
  EXPECT_LT(t, 4102444800000);  // before 2100
}
