#pragma once

// The desktop's answer when Quibo asks to show notifications. A refusal and a desktop with no
// notification service at all call for different advice, so the two stay apart.

namespace quibo {

enum class NotificationPermission {
    granted,
    // A notification service answered, and said no.
    refused,
    // No notification service answered: none runs, or no session bus reaches one.
    noService,
};

}  // namespace quibo
