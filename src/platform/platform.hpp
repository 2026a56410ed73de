#pragma once
// Every facility the program needs of the operating system. Each backend (x11/ for the
// real Linux desktop, fake/ for tests) implements all of them; the executable picks one at
// link time. Facilities of the process start (console, folders, lock) are in process.hpp.

#include "platform/desktop.hpp"
#include "platform/dropped_app.hpp"
#include "platform/file_times.hpp"
#include "platform/foreground.hpp"
#include "platform/icon_image.hpp"
#include "platform/input.hpp"
#include "platform/notification.hpp"
#include "platform/process.hpp"
#include "platform/tray.hpp"
