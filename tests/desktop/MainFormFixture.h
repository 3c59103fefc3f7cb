#pragma once
// The main window on the demo data file of a temporary data root, with
// code-driven file choice and logon.
#include "desktop/shell/Main.h"

#include "DemoSeed.h"
#include "TestSupport.h"

#include <QApplication>
#include <QStringList>
#include <memory>
#include <gtest/gtest.h>
#include <optional>

namespace kv::desktop::test {

struct Road {
    int terminated = 0;
    QStringList errors;
    std::optional<QString> file = QStringLiteral("demo");
    std::optional<QString> user = QStringLiteral("admin");
    TLogonRequest seen;

    TStartSteps steps() {
        TStartSteps s;
        s.ChooseDataFile = [this](TMainForm &) { return file; };
        s.LogOn = [this](TMainForm &, const TLogonRequest &r) -> std::optional<TLogonResult> {
            seen = r;
            if (!user) return std::nullopt;
            return TLogonResult{TLogonUser{}, *user}; // found again by name
        };
        return s;
    }
    void wire(TMainForm &f) {
        f.ErrorBox = [this](const QString &t) { errors << t; };
        f.Terminate = [this] { ++terminated; };
    }
};

// Attachments are reused between connections while a test runs, as the web
// host reuses them (a caller cannot tell a reused one from a fresh one), and
// all are detached when it ends: opening and closing attachments otherwise
// takes most of a window test's time.
struct PooledAttachments {
    PooledAttachments() { kv::db::Connection::setPooling(true); }
    ~PooledAttachments() { kv::db::Connection::setPooling(false); }
    PooledAttachments(const PooledAttachments &) = delete;
    PooledAttachments &operator=(const PooledAttachments &) = delete;
};

class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override { demo = kv::test::prepareDemoRoot(); }
    QVariant userValue(const QString &sql) {
        auto c = kv::test::connectTo(demo + QStringLiteral("/DATA.FDB"));
        return c->scalar(sql);
    }
    // A window through file choice and logon to its first usable page, shown;
    // nullptr when the road ended the program.
    std::unique_ptr<TMainForm> startedForm(Road &road) {
        auto f = std::make_unique<TMainForm>(dm, dmMain, dmUser, road.steps());
        road.wire(*f);
        if (!f->FormCreate()) return nullptr;
        f->show();
        QApplication::processEvents();
        return f;
    }
    PooledAttachments pooled; // first: detached after everything below
    kv::test::TempRoot root;
    QString demo;
    kv::desktop::TDM dm;
    kv::desktop::TDMMain dmMain;
    TDMUser dmUser;
};

} // namespace kv::desktop::test
