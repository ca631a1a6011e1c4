/*
 * Holds the places of the world time with their zones and map positions, and the arithmetic around
 * them: stepping, hit testing, clock text and projecting longitude and latitude onto the map
 * picture. MapProjection learns from the same table: its constructor fits a smooth curve to the
 * towns and stores what is left over at each one, and project adds these remainders back near the
 * towns, so that projected coastlines agree with the town points.
 */
#include "desk/worldtime.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace vd::wt {

// Each entry has the zone, the map position x and y, then longitude and latitude. placeName and
// placeOfPoint depend on the sequence, so entries can't be moved alone.
const std::array<Place, kPlaceCount>& places() {
    static const std::array<Place, kPlaceCount> p = {{
        {"Pacific/Honolulu", 18, 154, -157.86, 21.31},
        {"America/Inuvik", 57, 67, -135.01, 68.22},  // Aklavik keeps Inuvik's time
        {"America/Los_Angeles", 75, 131, -118.24, 34.05},
        {"America/Denver", 90, 111, -111.89, 40.76},
        {"America/Chicago", 120, 123, -87.63, 41.88},
        {"America/Toronto", 136, 108, -73.57, 45.50},  // Montreal
        {"America/Argentina/Buenos_Aires", 162, 232, -58.38, -34.60},
        {"America/Sao_Paulo", 181, 208, -43.17, -22.91},  // Rio de Janeiro
        {"Atlantic/Cape_Verde", 210, 166, -23.51, 14.93},
        {"Africa/Dakar", 221, 151, -17.47, 14.72},
        {"Europe/London", 237, 99, -0.13, 51.51},
        {"Europe/Berlin", 254, 103, 13.40, 52.52},
        {"Europe/Helsinki", 278, 81, 24.94, 60.17},
        {"Europe/Moscow", 295, 98, 37.62, 55.76},
        {"Asia/Karachi", 333, 144, 67.01, 24.86},
        {"Asia/Kolkata", 352, 148, 77.21, 28.61},   // Delhi
        {"Asia/Shanghai", 369, 142, 91.17, 29.65},  // Lhasa keeps Beijing time
        {"Asia/Bangkok", 381, 161, 100.50, 13.76},
        {"Asia/Singapore", 407, 178, 103.82, 1.35},
        {"Asia/Tokyo", 433, 132, 139.69, 35.68},
        {"Australia/Sydney", 453, 229, 151.21, -33.87},
        {"Pacific/Efate", 478, 209, 168.32, -17.73},      // New Hebrides (Port Vila)
        {"Pacific/Auckland", 486, 248, 174.78, -41.29},   // New Zealand (Wellington)
        {"America/Nome", 4, 73, -165.41, 64.50},
    }};
    return p;
}

// Points are numbered from 1 in order of rising x, and Nome, the leftmost at x = 4, is last in the
// table: point 1 is place 23, point 2 is place 0.
int placeOfPoint(int k) { return k == 1 ? kPlaceCount - 1 : k - 2; }
int previousPlace(int i) { return i <= 0 ? kPlaceCount - 1 : i - 1; }
int nextPlace(int i) { return i >= kPlaceCount - 1 ? 0 : i + 1; }

std::vector<PointXY> mapPoints(int w, int h, int left, int top) {
    std::vector<PointXY> r;
    for (int k = 1; k <= kPlaceCount; ++k) {
        const Place& p = places()[size_t(placeOfPoint(k))];
        // Whole pixels, as the map area is measured in them.
        r.push_back({double(p.x * w / kMapWidth + left), double(p.y * h / kMapHeight + top)});
    }
    return r;
}

// The hit area is a square, edges included, and the first point in range wins where squares
// overlap. The points must come from mapPoints, as their position in the list names the place.
int placeAt(const std::vector<PointXY>& points, double x, double y) {
    for (size_t k = 0; k < points.size(); ++k)
        if (std::fabs(x - points[k].x) <= kHitRadius && std::fabs(y - points[k].y) <= kHitRadius)
            return placeOfPoint(int(k) + 1);
    return -1;
}

std::string clockText(int s) {
    s %= 86400;
    // The remainder keeps the sign in C++: -1 becomes 86399 and prints as 23:59:59.
    if (s < 0) s += 86400;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    return buf;
}

namespace {

// Least squares by the normal equations (small systems, Gaussian elimination).
template <size_t N>
std::array<double, N> solve(std::array<std::array<double, N + 1>, N> m) {
    // Each pass clears column c in all other rows, so only the diagonal and the right side in
    // column N remain.
    for (size_t c = 0; c < N; ++c) {
        size_t piv = c;
        for (size_t r = c + 1; r < N; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[piv][c])) piv = r;
        std::swap(m[c], m[piv]);
        for (size_t r = 0; r < N; ++r) {
            if (r == c || m[c][c] == 0) continue;
            const double f = m[r][c] / m[c][c];
            for (size_t k = c; k <= N; ++k) m[r][k] -= f * m[c][k];
        }
    }
    std::array<double, N> x{};
    for (size_t i = 0; i < N; ++i) x[i] = m[i][i] != 0 ? m[i][N] / m[i][i] : 0;
    return x;
}

constexpr double kSigma = 12.0;  // degrees over which a town's correction fades

}  // namespace

MapProjection::MapProjection() {
    // x: linear in longitude.
    std::array<std::array<double, 3>, 2> mx{};
    std::array<std::array<double, 5>, 4> my{};
    // Sums the normal equations: two unknowns for x, four for y as a cubic in latitude.
    for (const Place& p : places()) {
        const double f[2] = {p.lon, 1.0};
        for (size_t i = 0; i < 2; ++i) {
            for (size_t j = 0; j < 2; ++j) mx[i][j] += f[i] * f[j];
            mx[i][2] += f[i] * p.x;
        }
        const double g[4] = {1.0, p.lat, p.lat * p.lat, p.lat * p.lat * p.lat};
        for (size_t i = 0; i < 4; ++i) {
            for (size_t j = 0; j < 4; ++j) my[i][j] += g[i] * g[j];
            my[i][4] += g[i] * p.y;
        }
    }
    const auto a = solve<2>(mx);
    ax_ = a[0];
    bx_ = a[1];
    py_ = solve<4>(my);
    // Only after both fits are set, since base reads them.
    for (size_t i = 0; i < places().size(); ++i) {
        const Place& p = places()[i];
        const PointXY b = base(p.lon, p.lat);
        residual_[i] = {p.x - b.x, p.y - b.y};
    }
}

PointXY MapProjection::base(double lon, double lat) const {
    return {ax_ * lon + bx_, py_[0] + py_[1] * lat + py_[2] * lat * lat + py_[3] * lat * lat * lat};
}

PointXY MapProjection::project(double lon, double lat) const {
    PointXY r = base(lon, lat);
    // Near a town the picture bends onto its point; far from all of them it is the plain fit.
    double sw = 1.0 / (kSigma * kSigma), sx = 0, sy = 0;
    for (size_t i = 0; i < places().size(); ++i) {
        const Place& p = places()[i];
        const double dl = lon - p.lon, db = lat - p.lat;
        const double d2 = dl * dl + db * db;
        // On a town itself the weight would divide by zero; its table point is the exact answer.
        if (d2 < 1e-12) return {double(p.x), double(p.y)};
        const double w = std::exp(-d2 / (2 * kSigma * kSigma)) / d2;
        // sw started at 1/144, the weight of no correction at all. At 12 degrees from a lone town
        // w is 0.607/144, so 0.607/1.607, about 38 percent, of its remainder is added.
        sw += w;
        sx += w * residual_[i].x;
        sy += w * residual_[i].y;
    }
    return {r.x + sx / sw, r.y + sy / sw};
}

// The data is a line count, then for each line a point count and its longitude and latitude pairs
// in hundredths of a degree (1340 is 13.4), all signed 16-bit values, low byte first. Data that
// ends early or holds a negative count gives an empty result, never a partial one.
std::vector<std::vector<PointXY>> readCoastlines(const std::string& bytes) {
    std::vector<std::vector<PointXY>> lines;
    size_t pos = 0;
    auto i16 = [&](int& v) {
        if (pos + 2 > bytes.size()) return false;
        v = int16_t(uint16_t(uint8_t(bytes[pos])) | uint16_t(uint8_t(bytes[pos + 1])) << 8);
        pos += 2;
        return true;
    };
    int count = 0;
    if (!i16(count) || count < 0) return {};
    for (int l = 0; l < count; ++l) {
        int n = 0;
        if (!i16(n) || n < 0) return {};
        std::vector<PointXY> line;
        line.reserve(size_t(n));
        for (int k = 0; k < n; ++k) {
            int lon = 0, lat = 0;
            if (!i16(lon) || !i16(lat)) return {};
            line.push_back({lon / 100.0, lat / 100.0});
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace vd::wt
