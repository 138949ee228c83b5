#pragma once

// The three looks of a text button (QuiboButtonStyle, RButton): `primary` (black fill, white
// label: the one main action of a screen), `secondary` (white fill, outlined) and `ghost` (no
// fill until hovered).

namespace quibo {

enum class ButtonKind { primary, secondary, ghost };

}  // namespace quibo
