#include "engine/runtime/prime.h"

#include <gtest/gtest.h>

namespace {

TEST(Prime, IsPrimeIsTrueExactlyForPrimes)
{
    const struct {
        int64_t n;
        bool prime;
    } cases[] = {
        {2, true},          {3, true},           {5, true},          {7, true},
        {23, true},         {17, true},          {9, false},         {25, false},
        {49, false},        {121, false},        {0, false},         {1, false},
        {-7, false},        {4, false},          {169, false},       {1000000007, true},
        {4294967291, true}, {4294967297, false}, {INT64_MIN, false}, {INT64_MAX, false},  // 7 * 7 * 73 * ...
    };
    for (const auto& c : cases) EXPECT_EQ(IsPrime(c.n), c.prime) << c.n;
}

TEST(Prime, NextPrimeStartsAtSeventeen)
{
    const struct {
        uint32_t n;
        uint32_t prime;
    } cases[] = {
        {0, 17},          {1, 17},  {17, 17},   {18, 19},   {20, 23},
        {24, 29},         {48, 53}, {114, 127}, {140, 149}, {4294967291u, 4294967291u},
        {4294967292u, 0},  // no 32-bit prime above: the search does not wrap
    };
    for (const auto& c : cases) EXPECT_EQ(NextPrime(c.n), c.prime) << c.n;
}

}  // namespace
