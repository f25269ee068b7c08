#pragma once

// A colour in calibrated RGB with components from 0 to 1; the desktop app
// maps it to its toolkit's colour.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    static constexpr Color calibratedRGB(double red, double green, double blue, double alpha = 1.0) {
        return Color{red, green, blue, alpha};
    }
    bool operator==(const Color&) const = default;
};
