// The run's two writers of the BoardWriter interface (board/board_writer.h):
// one makes every change to the board's files, one holds every change back
// for a dry run.
#ifndef DRAVELOK_ENGINE_BOARD_WRITERS_H_
#define DRAVELOK_ENGINE_BOARD_WRITERS_H_

#include <memory>

#include "board/board_writer.h"

/// The writer of a real run (`held_back` false) or of a dry run.
std::unique_ptr<BoardWriter> make_board_writer(Host& host, bool held_back);

#endif  // DRAVELOK_ENGINE_BOARD_WRITERS_H_
