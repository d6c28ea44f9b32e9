// The commands the application shell answers itself: opened files, page windows, quick capture.
#pragma once

#include "app/app_context.h"
#include "dispatch/dispatcher.h"

namespace quirlo {

// `app` must outlive the dispatcher.
void register_app_commands(Dispatcher& dispatcher, AppContext& app);

}  // namespace quirlo
