/*
 * Gives all callers one shared timer, constructed once even under concurrent first calls.
 */
#include "initialize/task_timer.h"

#include "global/global.h"

namespace timer {

Timer& TaskTimer() {
    static Timer& timer = *new Timer(global::LogHolder());
    return timer;
}

}  // namespace timer
