// Services room. Measurements behind --stats: when each frame tick arrived against the pacing grid,
// the first present, CPU time and peak memory, printed as one line on stderr at exit. Fed by the
// main form's tick and close handler; main thread only. Kept in fixed storage so a tick allocates
// nothing.
#pragma once
#include <cstdint>

// Starts measuring: `programStart` is the performance counter when the program started,
// `gridStart` where the ticks' grid is assumed to begin until the pacing thread reports its own.
void StartFrameStats(int64_t programStart, int64_t gridStart);
// One tick handled at counter value `now`; `gridStart` is the pacing thread's own grid start
// (0 when not known yet). Ticks after MarkClosing are left out (they wait for the music to stop).
void RecordTick(int64_t now, int64_t gridStart);
// The demo was paused (`paused`) or let go on. A pause that lasts until the close counts
// neither as running time nor in the tick rate.
void MarkPaused(bool paused);
// The close handler has begun at counter value `now`.
void MarkClosing(int64_t now);
// One line on stderr: frames drawn, ticks and their rate, tick lateness (median, 99th
// percentile), first present after start, CPU share and peak memory.
void PrintFrameStats(int64_t framesDrawn);
