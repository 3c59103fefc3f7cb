// The fixed address through a fake nmcli on PATH: only the selected
// connection is changed, with its own prefix; refusals and failures are told.
#include "RemoteFixture.h"
#include "desktop/platform/Dialogs.h"
#include "setup/win/FixedIPWindow.h"
#include "setup/win/StaticAddress.h"

#include <QFile>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kv::setup;
using kv::test::EnvScope;
using kv::test::fileText;

namespace {

// An nmcli that logs each call's arguments as "[a][b]..." lines and answers
// from a table of two wired/wireless connections and the loopback.
struct FakeNmcli {
    // dir must be declared before log, because log's path is built from dir.path() when the
    // members are initialized.
    QTemporaryDir dir;
    QString log = dir.path() + "/nmcli.log";
    // The PATH override is made only after the script is written, so a bare "nmcli" resolves to
    // the script.
    std::unique_ptr<EnvScope> path;

    // running: the answer to "general"; failModify/failUp: nmcli's refusal of those steps.
    explicit FakeNmcli(const QString &running = "running", bool failModify = false, bool failUp = false) {
        // The script appends its arguments to the log as one bracketed line per call. It lists
        // three active connections including lo, and gives per-uuid details; the home connection's
        // name escapes its colon as "\:". modify and up either succeed or write nmcli-style errors
        // to stderr and exit with 1 or 4.
        QFile f(dir.path() + "/nmcli");
        f.open(QIODevice::WriteOnly);
        f.write(QStringLiteral(R"(#!/bin/sh
line=""; for a in "$@"; do line="$line[$a]"; done; echo "$line" >> '%1'
case "$*" in
  "-t -f RUNNING general") echo %2 ;;
  "-t -f UUID,NAME,DEVICE connection show --active")
    echo 'u-lo:lo:lo'; echo 'u-wired:Wired connection 1:eth0'; echo 'u-home:Home\: wifi:wlan0' ;;
  *"connection show uuid u-wired") echo 'IP4.ADDRESS[1]:10.0.0.5/8'; echo 'IP4.GATEWAY:10.0.0.1' ;;
  *"connection show uuid u-home") echo 'IP4.ADDRESS[1]:192.168.2.7/16'; echo 'IP4.ADDRESS[2]:192.168.9.9/24'; echo 'IP4.GATEWAY:--' ;;
  "connection modify"*) %3 ;;
  "connection up"*) %4 ;;
esac
)")
                    .arg(log, running,
                         failModify ? "echo 'Error: Insufficient privileges.' >&2; exit 1" : "true",
                         failUp ? "echo 'Error: Connection activation failed.' >&2; exit 4" : "true")
                    .toUtf8());
        f.close();
        // The shell can only run the script through PATH once it has the owner execute bit.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        path = std::make_unique<EnvScope>("PATH", dir.path() + ":" + qEnvironmentVariable("PATH"));
    }
    QStringList calls() const { return fileText(log).split('\n', Qt::SkipEmptyParts); }
    // Queries all start with "-t", so dropping them leaves only the modify and up calls that
    // change something.
    QStringList changes() const {
        QStringList c;
        for (const QString &l : calls())
            if (!l.startsWith("[-t]")) c << l;
        return c;
    }
};

} // namespace

TEST(StaticAddress, TheActiveConnectionsAreListedWithoutTheLoopback) {
    FakeNmcli fake;
    TNetworkManager nm;
    EXPECT_EQ(nm.Unavailable(), QString());
    QString error;
    const QList<TNetConnection> list = nm.Connections(&error);
    EXPECT_EQ(error, QString());
    // lo is left out, leaving two connections.
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].uuid, "u-wired");
    EXPECT_EQ(list[0].ip, "10.0.0.5");
    // A /8 prefix is shown as the mask 255.0.0.0.
    EXPECT_EQ(list[0].mask(), "255.0.0.0");
    EXPECT_EQ(list[0].gateway, "10.0.0.1");
    // The escaped colon in the terse output is unescaped in the name.
    EXPECT_EQ(list[1].name, "Home: wifi");
    EXPECT_EQ(list[1].device, "wlan0");
    EXPECT_EQ(list[1].ip, "192.168.2.7"); // the first address
    // The first address's prefix, 16, is kept, not the second address's 24.
    EXPECT_EQ(list[1].prefixLength, 16);
    // nmcli's "--" gateway becomes an empty string.
    EXPECT_EQ(list[1].gateway, QString());
}

TEST(StaticAddress, OnlyTheSelectedConnectionChangesAndKeepsItsPrefix) {
    FakeNmcli fake;
    TNetworkManager nm;
    const QList<TNetConnection> list = nm.Connections();
    ASSERT_EQ(list.size(), 2);
    EXPECT_TRUE(nm.SetStatic(list[1]).ok);
    // The address keeps its /16, the empty gateway is passed as "", and only u-home is modified
    // and brought up.
    EXPECT_EQ(fake.changes(), QStringList({"[connection][modify][uuid][u-home][ipv4.method][manual][ipv4.addresses]"
                                           "[192.168.2.7/16][ipv4.gateway][]",
                                           "[connection][up][uuid][u-home]"}));
}

TEST(StaticAddress, DhcpIsForTheSelectedConnectionOnly) {
    FakeNmcli fake;
    TNetworkManager nm;
    EXPECT_TRUE(nm.SetDhcp(nm.Connections()[0]).ok);
    // DHCP clears both the addresses and the gateway before the connection is brought up again.
    EXPECT_EQ(fake.changes(), QStringList({"[connection][modify][uuid][u-wired][ipv4.method][auto][ipv4.addresses][]"
                                           "[ipv4.gateway][]",
                                           "[connection][up][uuid][u-wired]"}));
}

TEST(StaticAddress, AnEmptyAddressIsRefusedNotTurnedIntoDhcp) {
    FakeNmcli fake;
    // A whitespace-only address must be refused with a message, and nmcli must never be called to
    // change anything.
    TNetConnection c{"u-wired", "Wired connection 1", "eth0", "  ", 24, "10.0.0.1"};
    const TNetResult r = TNetworkManager().SetStatic(c);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.message.isEmpty());
    EXPECT_EQ(fake.changes(), QStringList());
}

TEST(StaticAddress, EveryFailureIsToldInNmclisWords) {
    struct Case {
        bool failModify, failUp;
        QString said;
        int changes;
    };
    // A refused modify stops at one change call; a failed up comes after the modify, so two are
    // logged. Either way the message is the connection name followed by nmcli's stderr.
    for (const Case &k : {Case{true, false, "Wired connection 1: Error: Insufficient privileges.", 1},
                          Case{false, true, "Wired connection 1: Error: Connection activation failed.", 2}}) {
        FakeNmcli fake("running", k.failModify, k.failUp);
        TNetworkManager nm;
        const TNetResult r = nm.SetStatic(nm.Connections()[0]);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, k.said);
        EXPECT_EQ(fake.changes().size(), k.changes);
    }
}

TEST(StaticAddress, WithoutNetworkManagerTheWindowRefusesClearly) {
    kv::desktop::TScriptedDialogs dialogs;
    kv::desktop::TScopedDialogs scoped(dialogs);
    // Two cases are covered: "nmcli" found on PATH but reporting "stopped", and a program path
    // that does not exist. Both give the same refusal text, an empty grid, a disabled button and
    // no changes.
    for (const QString &program : {QString("nmcli"), QString("/nonexistent/nmcli")}) {
        FakeNmcli fake("stopped");
        TNetworkManager nm(program);
        EXPECT_EQ(nm.Unavailable(), NoNetworkManagerText());
        TfrmFixed form(nm);
        form.FormCreate();
        EXPECT_EQ(form.Grid->rowCount(), 0);
        EXPECT_FALSE(form.btnFixedIP->isEnabled());
        EXPECT_EQ(dialogs.Messages().last(), NoNetworkManagerText());
        EXPECT_EQ(fake.changes(), QStringList());
    }
}

TEST(StaticAddress, TheWindowAsksForOneRowThenSetsThatConnection) {
    kv::desktop::TScriptedDialogs dialogs;
    kv::desktop::TScopedDialogs scoped(dialogs);
    FakeNmcli fake;
    TNetworkManager nm;
    TfrmFixed form(nm);
    form.FormCreate();
    ASSERT_EQ(form.Grid->rowCount(), 2);
    // Row 1 is the /16 home connection, so its mask column reads 255.255.0.0.
    EXPECT_EQ(form.Grid->item(1, 2)->text(), "255.255.0.0");

    // Selecting more than one row is refused without calling nmcli.
    form.Grid->selectAll();
    form.btnFixedIPClick();
    EXPECT_EQ(dialogs.Messages().last(), "Please select an IP address");
    EXPECT_EQ(fake.changes(), QStringList());

    form.Grid->clearSelection();
    form.Grid->selectRow(0);
    // The queued Ok answers the confirmation, so the second-to-last message is the question and
    // the last one is the success notice.
    dialogs.buttons.push_back(QMessageBox::Ok);
    form.btnFixedIPClick();
    const QStringList asked = dialogs.Messages();
    EXPECT_EQ(asked[asked.size() - 2], "Your network configuration is as follows:\r\nIP Address: 10.0.0.5\r\n"
                                       "Gateway: 10.0.0.1\r\nIPSubnet: 255.0.0.0\r\nSet to Static?");
    EXPECT_EQ(asked.last(), "IP Address set to static");
    ASSERT_EQ(fake.changes().size(), 2);
    EXPECT_TRUE(fake.changes()[0].startsWith("[connection][modify][uuid][u-wired]"));
}
