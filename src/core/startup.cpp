#include "core/startup.hpp"

namespace quorbelin {

void startup_worker(Args) {}

}  // namespace quorbelin
