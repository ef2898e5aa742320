// The recall and the store, run against the device tool simulator.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "../test_helpers.h"
#include "positions.h"
#include "press.h"
#include "settings.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The test's folder is all that the test and the simulated tool share: the test puts the lens
// position or the kind of reply there, and the tool leaves its log of commands there.
class Actions : public TempFolder {
protected:
  void SetUp() override
  {
    TempFolder::SetUp();
    // The 1 replaces an earlier value, so the tool follows the folder of the current test.
    setenv("ST_SIM_DIR", folder.c_str(), 1);
    copy_text(af_positions_file, (folder + "/af.txt").c_str());
    af_positions_file_too_long = false;
    // The expected texts rest on these values: six lines in af.txt, and 255 as the last number of
    // a move.
    button_number = 6;
    af_speed = 255;
    reset_af_positions();
  }
  void put(const std::string &name, const std::string &content)
  {
    std::ofstream(folder + "/" + name) << content;
  }
  std::string get(const std::string &name) { return text_of(name); }
};

static const std::string tool = LENSRAIL_DEVICE_TOOL;

TEST_F(Actions, RecallMovesByTheDifferenceToAFreshReading)
{
  // The move is stored minus lens: 1000 - 940 = 60 and 900 - 940 = -40. A distance of 0 is still
  // sent as a move.
  struct {
    int stored, lens;
    const char *move;
  } cases[] = {
      {1000, 940, "cap iq af mv 255 60 255\n"},
      {900, 940, "cap iq af mv 255 -40 255\n"},
      {940, 940, "cap iq af mv 255 0 255\n"},
  };
  for (auto &c : cases) {
    // Emptied for each case, so that the log below holds the commands of one recall only.
    put("log", "");
    put("position", std::to_string(c.lens));
    af_positions[1] = c.stored;
    CaptureStdout();
    button_shortclick("2");
    std::string out = GetCapturedStdout();
    EXPECT_EQ(get("log"), std::string("cap iq af pos\n") + c.move + "key touch click 360 240\n");
    // The position was put without a line end, so the one read here shows that the tool wrote the
    // file anew, even for the move by 0.
    EXPECT_EQ(get("position"), std::to_string(c.stored) + "\n");
    std::string distance = std::to_string(c.stored - c.lens);
    EXPECT_EQ(out, "Current focus position: " + std::to_string(c.lens) + "\n\n" +
                       "Focus to position: 2 at " + std::to_string(c.stored) + " by " + distance +
                       "\n" + "CMD: " + tool + " cap iq af mv 255 " + distance + " 255\n");
  }
}

TEST_F(Actions, StoreKeepsTheLensPositionAndSavesAll)
{
  put("position", "345");
  CaptureStdout();
  button_longclick("2");
  std::string out = GetCapturedStdout();
  EXPECT_EQ(af_positions[1], 345);
  // No file existed before; the five buttons not pressed are saved with the 1000 of the reset.
  EXPECT_EQ(get("af.txt"), "1000\n345\n1000\n1000\n1000\n1000\n");
  EXPECT_EQ(get("log"), "cap iq af pos\nkey touch click 360 240\n");
  EXPECT_EQ(out, "Save position: 2\nCurrent focus position: 345\n\nCurrent position: 345\n");
}

TEST_F(Actions, BadReplyMovesAndStoresNothing)
{
  for (const char *reply : {"silent", "two-words", "not-a-number", "fail"}) {
    put("reply", reply);
    put("log", "");
    put("af.txt", "1\n2\n3\n4\n5\n6\n");
    af_positions[1] = 2;
    CaptureStdout();
    button_shortclick("2");
    button_longclick("2");
    std::string out = GetCapturedStdout();
    // One pair for each press: the touch follows even a failed query, and no move comes between.
    EXPECT_EQ(get("log"), "cap iq af pos\nkey touch click 360 240\n"
                          "cap iq af pos\nkey touch click 360 240\n")
        << reply;
    EXPECT_EQ(af_positions[1], 2) << reply;
    EXPECT_EQ(get("af.txt"), "1\n2\n3\n4\n5\n6\n") << reply;
    EXPECT_NE(out.find("No focus position read: lens not moved\n"), std::string::npos) << reply;
    EXPECT_NE(out.find("No focus position read: nothing stored\n"), std::string::npos) << reply;
  }
}

TEST_F(Actions, OverlongReplyLineStillGivesThePosition)
{
  put("reply", "long");
  put("position", "-77");
  button_longclick("3");
  EXPECT_EQ(af_positions[2], -77);
}

TEST_F(Actions, DistanceBeyondTheIntRangeIsClamped)
{
  // 2147483647 - (-2147483648) is 4294967295, which no int holds, so the largest int is sent
  // instead.
  put("position", "-2147483648");
  af_positions[0] = 2147483647;
  CaptureStdout();
  button_shortclick("1");
  GetCapturedStdout();
  EXPECT_NE(get("log").find("cap iq af mv 255 2147483647 255\n"), std::string::npos);
}
