// Note names: parsing, the running octave, and tuning the main tone and the
// AM levels by name.

#include <string>

#include "tests/tonegen/ToneGenFixture.h"

TEST(ParseNote, Table) {
  struct Case {
    const char* text;
    int32_t octaveIn;
    int32_t frequency;
    int32_t octaveOut;  // as left in the octave argument
  };
  const Case cases[] = {
      {"A", 4, 440, 4},
      {" a ", 4, 440, 4},
      {"\tA\n", 4, 440, 4},
      {"C", 4, 523, 4},   // note 51
      {"C#", 4, 554, 4},  // note 52
      {"C+", 4, 554, 4},
      {"D-", 4, 554, 4},
      {"G#", 4, 831, 4},  // the top of octave 4
      {"A-", 4, 415, 3},  // A flat belongs to the octave below
      {"O3A", 4, 220, 3},
      {"o0a", 7, 28, 0},
      {"O9G#", 4, 0, -1},  // parses, but above 20000 Hz: rejected, octave kept
      {">A", 4, 880, 5},
      {"<<A", 4, 110, 2},
      {"<<<<<<<<<<A", 4, 28, 0},  // clamped at octave 0: note 0
      {">>>>>>>>>>G", 4, 0, -1},
      {">>>>>G#", 4, 0, -1},  // note 119, about 26580 Hz
      {"><>A", 4, 880, 5},
      {"N48", 4, 440, 4},
      {"N0", 4, 28, 4},
      {"n114", 2, 19912, 2},
      {"N115", 4, 0, 4},  // 21096 Hz
      {"N 60", 4, 880, 4},
      {"N+60", 4, 880, 4},
      {"N$30", 4, 440, 4},  // hexadecimal 48
      {"NX30", 4, 440, 4},
      {"N0X30", 4, 440, 4},
      {"N-0", 4, 28, 4},
      {"N122", 4, 0, -1},
      {"N-1", 4, 0, -1},
      {"N", 4, 0, -1},
      {"N$", 4, 0, -1},
      {"N4X", 4, 0, -1},
      {"N-$30", 4, 0, -1},
      {"N99999999999", 4, 0, -1},
      {"B#", 4, 0, -1},
      {"E+", 4, 0, -1},
      {"C-", 4, 0, -1},
      {"F-", 4, 0, -1},
      {"O0A-", 4, 0, -1},
      {"A4", 4, 0, -1},
      {"A##", 4, 0, -1},
      {"H", 4, 0, -1},
      {"", 4, 0, -1},
      {"   ", 4, 0, -1},
      {"O", 4, 0, -1},
      {"OXA", 4, 0, -1},
      {"O3", 4, 0, -1},
      {"O3>A", 4, 0, -1},  // octave steps do not follow an octave number
      {"<", 4, 0, -1},
      {"A B", 4, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    int32_t octave = c.octaveIn;
    EXPECT_EQ(TToneGen::ParseNote(c.text, octave), c.frequency);
    EXPECT_EQ(octave, c.octaveOut == -1 ? c.octaveIn : c.octaveOut);
  }
}

TEST_F(ToneGenTest, SetNoteKeepsARunningOctave) {
  TToneGen t;
  t.SetFrequency(1000);
  EXPECT_EQ(t.SetNote("A-"), 415);
  EXPECT_EQ(t.Frequency(), 415);
  EXPECT_EQ(t.Octave(), 3);
  EXPECT_EQ(t.SetNote(">C"), 523);  // relative to octave 3
  EXPECT_EQ(t.Octave(), 4);
  EXPECT_EQ(t.SetNote(">>>>>G#"), 0);  // out of range: nothing changes
  EXPECT_EQ(t.Octave(), 4);
  EXPECT_EQ(t.Frequency(), 523);
  EXPECT_EQ(t.SetNote("nonsense"), 0);
  EXPECT_EQ(t.Frequency(), 523);
  EXPECT_EQ(t.SetNote("O2E"), 165);
  EXPECT_EQ(t.Octave(), 2);
  EXPECT_EQ(t.AMOctaves(tgAMLevel1), 4);  // the levels keep octaves of their own
}

TEST_F(ToneGenTest, SetAMNoteStoresAMultiplierOrHertz) {
  TToneGen t;
  t.SetFrequency(500);
  EXPECT_EQ(t.SetAMNote(tgAMLevel1, "A"), 440.0f / 500.0f);
  EXPECT_EQ(t.AMFrequencies(tgAMLevel1), 0.88f);
  EXPECT_EQ(t.AMFrequency(), 0.5f);  // the mirror of the selected level is not updated
  EXPECT_EQ(t.SetAMNote(tgAMLevel1, "<A"), 0.44f);
  EXPECT_EQ(t.AMOctaves(tgAMLevel1), 3);
  EXPECT_EQ(t.AMOctaves(tgAMLevel2), 4);
  EXPECT_EQ(t.Octave(), 4);

  t.SetAMUseMultiplier(false);
  EXPECT_EQ(t.SetAMNote(tgAMLevel7, "A"), 440.0f);
  EXPECT_EQ(t.AMFrequencies(tgAMLevel7), 440.0f);
  EXPECT_EQ(t.SetAMNote(tgAMLevel7, "B#"), 0.0f);
  EXPECT_EQ(t.AMFrequencies(tgAMLevel7), 440.0f);
  EXPECT_EQ(t.Frequency(), 500);
}
