// Relative steps of the view and the parameters, from the keyboard, the mouse
// and the motion call alike.
#pragma once

// The step is taken in double precision and rounded once to float, so that a
// small step on a large value is not lost to two roundings.
inline float steppedOnce(float value, double by) {
    return static_cast<float>(static_cast<double>(value) + by);
}
