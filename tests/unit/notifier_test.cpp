// The notification worker: notifications are shown in the order posted, and a worker thread
// the system refuses costs only the notification that needed it.

#include "app/notifier.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <vector>

#include "../support/eventually.hpp"
#include "platform/fake/notification_fake.hpp"

namespace quorbelin {
namespace {

platform::Notification titled(const char* title) {
  platform::Notification notification;
  notification.title = title;
  return notification;
}

std::vector<std::string> shown_titles() {
  std::vector<std::string> titles;
  for (const auto& notification : platform::fake::shown_notifications())
    titles.push_back(notification.title);
  return titles;
}

// Makes every thread started while it lives fail to start: no stack that large can be mapped.
class ThreadsRefused {
 public:
  ThreadsRefused() {
    pthread_getattr_default_np(&previous_);
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    pthread_attr_setstacksize(&huge, std::size_t{1} << 46);
    pthread_setattr_default_np(&huge);
    pthread_attr_destroy(&huge);
  }
  ~ThreadsRefused() {
    pthread_setattr_default_np(&previous_);
    pthread_attr_destroy(&previous_);
  }

 private:
  pthread_attr_t previous_;
};

TEST(Notifier, AWorkerThreadTheSystemRefusesDropsOnlyThatNotification) {
  platform::fake::clear_notifications();
  {
    ThreadsRefused refused;
    EXPECT_NO_THROW(post_notification(titled("refused")));
  }
  post_notification(titled("first"));
  post_notification(titled("second"));
  ASSERT_TRUE(testing::eventually([] { return shown_titles().size() == 2; }));
  EXPECT_EQ(shown_titles(), (std::vector<std::string>{"first", "second"}));
}

}  // namespace
}  // namespace quorbelin
