#pragma once

namespace RadialMenuViews
{
// The virtual display's views that hold each hand's radial menu.
inline constexpr int kPrimary = 11;
inline constexpr int kSecondary = 10;
} // namespace RadialMenuViews
