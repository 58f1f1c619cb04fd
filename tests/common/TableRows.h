#pragma once

// A table's rows, each checked in a call of its own: an ASSERT ends the row it fails in and the rows
// after it still run, so that a run names every failing row (each row says which it is with
// SCOPED_TRACE) instead of stopping at the first.

#include <initializer_list>
#include <utility>

template <typename Rows, typename Check>
void forEachRow(Rows &&rows, Check &&check)
{
    for (auto &&row : rows)
        check(row);
}

template <typename Row, typename Check>
void forEachRow(std::initializer_list<Row> rows, Check &&check)
{
    for (const Row &row : rows)
        check(row);
}
