// The few headers from outside the project that nearly every test program includes, compiled once
// into a precompiled header that every test's objects reuse. It stays small: loading it costs each
// object time in proportion to its size, and measured over all test objects a header of whole
// modules (widgets, network, QCoro, JSON) cost more in loading than it saved in parsing; the task
// and JSON headers alone, which the service client's header brings into nearly every test, save
// more than they cost. A test includes everything else it uses itself. Only headers of the
// system's libraries belong here: a project header would rebuild every test when it changes.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

// A wait on a condition ends as soon as the condition holds, so its limit costs nothing when the
// test passes: the limits are generous, for a loaded machine with two cores.
#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 30000)
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, 30000)
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, 30000)
