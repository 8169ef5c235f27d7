// SPDX-License-Identifier: MIT
// Screen services: rectangles of video memory, the snow guard, the cursor shape.
#pragma once

#include <cstdint>

extern uint16_t VideoSegment;
extern uint8_t SnowCheck;
extern int16_t SavedCursorShape;

uint16_t CellOffset(int16_t X, int16_t Y);
void VideoSaveRect(int16_t X1, int16_t Y1, int16_t X2, int16_t Y2, uint8_t* Dest);
void VideoRestoreRect(int16_t X1, int16_t Y1, int16_t X2, int16_t Y2, const uint8_t* Source);
void SnowGuardBegin();
void SnowGuardEnd();
void CursorHide();
void CursorRestore();
void ScreenReset();
