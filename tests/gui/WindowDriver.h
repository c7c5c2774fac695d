#pragma once

// The whole window, started on fake drives and driven as a user would, for
// the tests that need all of it.

#include "FakeDriveQuery.h"
#include "FakePrompts.h"
#include "TempDir.h"
#include "WidgetLookup.h"
#include "app/CClientView.h"
#include "app/CMainFrame.h"
#include "app/CMainPanel.h"
#include "app/CMerrowbyApp.h"
#include "browse/ui/CTarvo_DispFrame.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>

// A started window on fake drives, with its prompts answered by the test.
struct Window {
    TempDir runtime;
    FakeDriveQuery drives;
    FakePrompts prompts;
    std::unique_ptr<CMerrowbyApp> app;

    Window()
    {
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.Path()));
        app = std::make_unique<CMerrowbyApp>(drives);
        if (!app->InitInstance())
            qFatal("the window did not start");
    }
    CMainFrame* Frame() const { return app->MainFrame(); }
    CMainPanel* Panel() const { return Frame()->ClientView()->Panel(); }
    CControlPane* Controls() const { return Panel()->ControlPane(); }
    CTarvo_DispFrame* Browse() const { return Panel()->BrowseFrame(); }
    QTreeWidget* Tree() const { return FindControl<QTreeWidget>(Frame(), 4098); }
    QTableView* List() const { return FindControl<QTableView>(Frame(), 4112); }
    QString Text(int id, int which = 0) const { return FindControls<QLabel>(Frame(), id).value(which)->text(); }

    // The labels under "すべて", in order.
    QStringList GroupLabels() const
    {
        QStringList labels;
        QTreeWidgetItem* all = Tree()->topLevelItem(0);
        for (int i = 0; all != nullptr && i < all->childCount(); ++i)
            labels << all->child(i)->text(0);
        return labels;
    }

    // A folder search of root from the control strip, answered Yes.
    void SearchFolder(const std::string& root)
    {
        FindControl<QRadioButton>(Frame(), 4147)->setChecked(true);
        FindControl<QLineEdit>(Frame(), 4149)->setText(QString::fromStdString(root));
        prompts.answers.push_back(PromptAnswer::Yes);
        FindControl<QPushButton>(Frame(), 4129)->click();
        Settle();
    }

    // Brings the browse pane's tab index to the front.
    void ShowTab(int index)
    {
        FindControl<QTabBar>(Frame(), 4097)->setCurrentIndex(index);
        Settle();
    }

    // Lets every posted message and coalesced refresh run, the search
    // dialog's modal loop included.
    static void Settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        QTest::qWait(10);
        QCoreApplication::processEvents();
    }
};

// Answers the modal dialogs that come up, by their captions, as a user would.
class DialogDriver : public QObject {
public:
    std::map<QString, std::function<void(QWidget*)>> handlers;

    DialogDriver() { startTimer(20); }

protected:
    void timerEvent(QTimerEvent*) override
    {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr || dialog == m_last)
            return;
        const auto handler = handlers.find(dialog->windowTitle());
        if (handler != handlers.end()) {
            m_last = dialog;
            handler->second(dialog);
        }
    }

private:
    QPointer<QWidget> m_last;
};
