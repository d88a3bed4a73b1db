#pragma once

#include <optional>
#include <utility>

// One argument of a copy-with that tells "left out" from "passed as null": left out keeps the
// field, std::nullopt clears it, a value replaces it.
//
//     context.copyWith({.tableNo = std::nullopt});   // clears the table number
//     context.copyWith({.tableNo = u"5"_s});         // sets it
template <typename T> class FieldChange
{
public:
    FieldChange() = default;
    FieldChange(std::nullopt_t) : m_given(true) {}
    FieldChange(T value) : m_given(true), m_value(std::move(value)) {}
    FieldChange(std::optional<T> value) : m_given(true), m_value(std::move(value)) {}

    [[nodiscard]] bool given() const noexcept { return m_given; }
    [[nodiscard]] std::optional<T> applyTo(const std::optional<T> &current) const
    {
        return m_given ? m_value : current;
    }

private:
    bool m_given = false;
    std::optional<T> m_value;
};
