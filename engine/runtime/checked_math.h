// Sums and products of sizes, counts and offsets taken from disk data, in
// 64 bits (or any integer type), that cannot overflow: each answers false
// when the exact result does not fit the type, leaving *out unchanged, so
// that the caller fails with a status instead of going on with a wrapped
// value. The saturating sum serves totals, which may stop at the type's
// limit but never wrap.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

template <class T>
[[nodiscard]] constexpr bool CheckedAdd(T a, T b, T* out) noexcept
{
    static_assert(std::is_integral_v<T>, "integers only");
    T sum{};
    if (__builtin_add_overflow(a, b, &sum)) return false;
    *out = sum;
    return true;
}

template <class T>
[[nodiscard]] constexpr bool CheckedSub(T a, T b, T* out) noexcept
{
    static_assert(std::is_integral_v<T>, "integers only");
    T difference{};
    if (__builtin_sub_overflow(a, b, &difference)) return false;
    *out = difference;
    return true;
}

template <class T>
[[nodiscard]] constexpr bool CheckedMul(T a, T b, T* out) noexcept
{
    static_assert(std::is_integral_v<T>, "integers only");
    T product{};
    if (__builtin_mul_overflow(a, b, &product)) return false;
    *out = product;
    return true;
}

// a + b, held at the type's largest (or smallest) value where it would
// leave the range.
template <class T>
[[nodiscard]] constexpr T SaturatingAdd(T a, T b) noexcept
{
    static_assert(std::is_integral_v<T>, "integers only");
    T sum{};
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
}
