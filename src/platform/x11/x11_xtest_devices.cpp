#include "platform/x11/x11_xtest_devices.hpp"

#include <algorithm>

namespace quorbelin::platform::x11 {
namespace {

// The keys one device holds, by XInput 1's state query (XInput 2 has none for keys).
void add_keys_down(Display* display, int device_id, std::vector<std::uint8_t>& down) {
  XDevice* device = XOpenDevice(display, static_cast<XID>(device_id));
  if (device == nullptr) return;
  if (XDeviceState* state = XQueryDeviceState(display, device)) {
    auto* item = state->data;
    for (int i = 0; i < state->num_classes; ++i) {
      if (item->c_class == KeyClass) {
        const auto* keys = reinterpret_cast<const XKeyState*>(item);
        for (int keycode = 8; keycode < 256; ++keycode)
          if (key_down_in(keys->keys, static_cast<unsigned>(keycode)))
            down.push_back(static_cast<std::uint8_t>(keycode));
      }
      item = reinterpret_cast<XInputClass*>(reinterpret_cast<char*>(item) + item->length);
    }
    XFreeDeviceState(state);
  }
  XCloseDevice(display, device);
}

// The slave keyboards that are XTest's, or those that are not.
std::vector<int> slave_keyboards(Display* display, bool xtest) {
  std::vector<int> ids;
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
  for (int i = 0; i < count; ++i)
    if (devices[i].use == XISlaveKeyboard && is_xtest_device(display, devices[i].deviceid) == xtest)
      ids.push_back(devices[i].deviceid);
  XIFreeDeviceInfo(devices);
  return ids;
}

}  // namespace

bool is_xtest_device(Display* display, int device_id) {
  const Atom xtest = XInternAtom(display, "XTEST Device", True);
  if (xtest == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, left = 0;
  unsigned char* value = nullptr;
  const bool found = XIGetProperty(display, device_id, xtest, 0, 1, False, AnyPropertyType, &type,
                                   &format, &items, &left, &value) == Success &&
                     type != None;
  XFree(value);
  return found;
}

std::vector<int> user_keyboards(Display* display) {
  return slave_keyboards(display, false);
}

int keyboard_holding(Display* display, std::uint8_t keycode) {
  for (int id : user_keyboards(display)) {
    std::vector<std::uint8_t> down;
    add_keys_down(display, id, down);
    if (std::find(down.begin(), down.end(), keycode) != down.end()) return id;
  }
  return -1;
}

std::vector<std::uint8_t> xtest_keys_down(Display* display) {
  std::vector<std::uint8_t> down;
  for (int id : slave_keyboards(display, true)) add_keys_down(display, id, down);
  return down;
}

}  // namespace quorbelin::platform::x11
