#pragma once

// The three states a status light shows (StatusIndicator): `ready` a filled dot, `busy` a
// spinner, `idle` an empty ring.

namespace quibo {

enum class StatusKind { ready, busy, idle };

}  // namespace quibo
