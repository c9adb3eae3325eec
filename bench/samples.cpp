/*
 * Summarises a series of numbers; the figures are computed afresh at each call, and an empty
 * series gives 0.
 */
#include "samples.h"

#include <algorithm>
#include <cmath>
#include <numeric>

QVector<double> Samples::sorted() const
{
    QVector<double> copy = values;
    std::sort(copy.begin(), copy.end());
    return copy;
}

double Samples::quantile(double q) const
{
    if (values.isEmpty())
        return 0;
    const QVector<double> s = sorted();
    // An even count has two middle values: 1, 2, 3, 10 gives (2 + 3) / 2 = 2.5.
    if (q == 0.5 && s.size() % 2 == 0)
        return (s.at(s.size() / 2 - 1) + s.at(s.size() / 2)) / 2;
    // Ranks count from 1: q = 0.9 of 12 samples gives ceil(10.8) = 11, index 10. The clamp keeps q
    // = 0 at index 0.
    const int rank = int(std::ceil(q * s.size()));
    return s.at(qBound(0, rank - 1, s.size() - 1));
}

double Samples::worst() const
{
    return values.isEmpty() ? 0 : *std::max_element(values.cbegin(), values.cend());
}

double Samples::best() const
{
    return values.isEmpty() ? 0 : *std::min_element(values.cbegin(), values.cend());
}

double Samples::mean() const
{
    if (values.isEmpty())
        return 0;
    return std::accumulate(values.cbegin(), values.cend(), 0.0) / values.size();
}

int Samples::countAbove(double value) const
{
    return int(
        std::count_if(values.cbegin(), values.cend(), [value](double v) { return v > value; }));
}
