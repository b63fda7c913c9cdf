// One control of a window that is built from a table: its dialog id, its
// kind, its text and its place in pixels. The tests find controls by id in
// the same table and click them where they are.
#pragma once

namespace windowlayout {

template <typename Kind>
struct Control {
    int id;
    Kind kind;
    const char* text;
    int x, y, w, h;

    constexpr int CenterX() const { return x + w / 2; }
    constexpr int CenterY() const { return y + h / 2; }
};

// The control with this id (the table's first when there is none).
template <typename Table>
constexpr const auto& ById(const Table& table, int id) {
    for (const auto& control : table)
        if (control.id == id)
            return control;
    return table[0];
}

}  // namespace windowlayout
