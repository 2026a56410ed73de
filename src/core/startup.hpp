#pragma once

#include "core/args.hpp"

namespace quorbelin {

/// The start-up worker: runs once on its own thread after the GUI is ready.
void startup_worker(Args args);

}  // namespace quorbelin
