#pragma once
// The data files of the budget benchmarks, built once per data root and kept
// (BENCH_HOME=folder keeps them between runs; otherwise a temporary root).
//
// "bench<rows>": <rows> PERSONAL rows over 2021-2025 in six accounts (four on
// the budget), every 100th a split transaction with two lines, every 997th an
// opening balance in a transfer category, every 500th marked deleted; 80
// categories (60 expense, 15 income, 5 transfer); a budget for every
// category and month of the five years; the user "admin" with the password
// "bench".
#include "Connection.h"
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace bench {

// Points KESTROVA_HOME at BENCH_HOME or a temporary folder and makes the
// global database there.
void prepareRoot();

// The name of the data file with that many transactions, built when missing.
// With bigAccount ("benchbig<rows>") the account "acc0" holds 6 in 10 of the
// transactions (60,000 of 100,000) and acc1-acc5 the rest.
QString dataFile(int rows);
QString dataFile(int rows, bool bigAccount);
// Its DATA.FDB.
QString dataPath(int rows);
// A data file of one benchmark's own, "bench-<name>", filled by fill when it
// is built (and never touched by another benchmark).
QString ownDataFile(const QString &name, const std::function<void(kv::db::Connection &)> &fill);
// Its DATA.FDB.
QString ownDataPath(const QString &name);
// A data file of the same content under a name of the caller's, for a
// benchmark that adds rows of its own: no other benchmark sees them.
QString ownDataFile(const QString &name, int rows, bool bigAccount = false);
// The DATA.FDB of a data file by name.
QString pathOf(const QString &name);

// Fills an empty data file as dataFile does.
void fill(kv::db::Connection &c, int rows, bool bigAccount);

// The median of runs timings of fn in milliseconds, after one untimed run.
double medianMs(int runs, const std::function<void()> &fn);
// The same in milliseconds of the process's processor time (every thread):
// what the work costs apart from waiting for the disk.
double medianCpuMs(int runs, const std::function<void()> &fn);

// The single SQL sum of the outflows that the budget counts: the floor of the
// budget benchmarks.
QVariant floorSum(kv::db::Connection &c);

} // namespace bench
