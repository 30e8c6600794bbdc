#pragma once
// The output level search: a successive approximation of the tone's left
// volume, six decisions with an idle buffer after every change (14 buffers),
// that puts the drive signal on the right input at about 60 % of full scale.

#include <cstdint>

#include "engine/Engine.h"

inline constexpr int kLevelBandHigh = 26214;  // 80 %: a peak above it starts a search
inline constexpr int kLevelBandLow = 13107;   // 40 %: a peak below it starts a search
inline constexpr int kLevelTarget = 19661;    // 60 %: below it the volume goes up
inline constexpr uint16_t kLevelStartVolume = 64;
inline constexpr int16_t kLevelMaxVolume = 100;
inline constexpr uint8_t kLevelLastStep = 13;

// The volume step of a decision step (2, 4, ..., 12: 32, 16, ..., 1), 0 for the others.
int LevelStepSize(uint8_t levelStep);

// Evaluated for every split buffer: starts a search when the measuring drive
// peak has left the 40..80 % band and the volume can still go up.
void LevelSearchTrigger(TEngineContext& ctx);

// One buffer of a running search, by LevelStep.
void LevelSearchStep(TEngineContext& ctx);
