/*
 * Builds a fixed-size box of labels and a list, then fills it from a check's result. The
 * constructor makes the widgets with empty texts; DoModal writes the folder, the counts and one
 * list line per problem before it starts the event loop. m_pResult is read without a null test, so
 * it has to be set before DoModal. List lines are appended and not cleared, so each object is
 * meant for one DoModal call.
 */
#include "backup/ui/CVerifyResultDlg.h"

#include "platform/ui/DialogUnits.h"
#include "platform/ui/StaticText.h"

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTextDocument>

#include <algorithm>

namespace {

// A tip that Qt would take for markup (a file named "<b>...") is escaped so
// that it still reads as typed.
QString PlainTip(const std::string& tip)
{
    const QString text = QString::fromStdString(tip);
    // WhiteSpacePre keeps runs of spaces in a path, which rich text would otherwise fold into one.
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
}

// The caption is UTF-8 and brings its own separator: "問題なし : " with 12 gives "問題なし : 12".
// Thousands are not grouped.
QString Count(const char* caption, int32_t count)
{
    return QString::fromUtf8(caption) + QString::number(count);
}

} // namespace

CVerifyResultDlg::CVerifyResultDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                         | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(QStringLiteral("バックアップの確認結果"));
    setFont(DialogFont(8));
    // The units are made from font(), so the font has to be set before this line; otherwise the
    // layout would be scaled for another font.
    const DialogUnits units(font());
    setFixedSize(units.X(274), units.Y(250));

    // Made first so that the list drawn inside it lies on top.
    auto* problems = new QGroupBox(QStringLiteral("問題のあるコピー"), this);
    problems->setGeometry(units.Rect(16, 98, 243, 120));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setProperty("controlId", 1);
    ok->setGeometry(units.Rect(113, 228, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    const QLabel* caption = AddStaticText(this, units.Rect(17, 15, 62, 8), QStringLiteral("確認したフォルダ :"));
    // Cut in the middle when long, whole as a tooltip; clear of its
    // caption however wide the font draws it.
    const int left = std::max(units.X(80), caption->x() + caption->fontMetrics().horizontalAdvance(caption->text())
                                               + units.X(4));
    // The right edge stays at unit 256. A wider caption moves the left edge and narrows the
    // folder's text instead of pushing it out of the box.
    m_pDestinationText = AddStaticText(this, QRect(left, units.Y(15), units.X(256) - left, units.Y(8)), QString());
    m_pDestinationText->setProperty("controlId", 1010);
    // Keeps a folder name that looks like markup from being drawn as markup.
    m_pDestinationText->setTextFormat(Qt::PlainText);

    m_pOkText = AddStaticText(this, units.Rect(35, 32, 120, 8), QString());
    m_pOkText->setProperty("controlId", 1011);
    m_pDamagedText = AddStaticText(this, units.Rect(35, 44, 120, 8), QString());
    m_pDamagedText->setProperty("controlId", 1012);
    m_pMissingText = AddStaticText(this, units.Rect(35, 56, 120, 8), QString());
    m_pMissingText->setProperty("controlId", 1013);
    m_pChangedText = AddStaticText(this, units.Rect(35, 68, 120, 8), QString());
    m_pChangedText->setProperty("controlId", 1014);

    // Under the counts, only after a stop.
    m_pStopText = AddStaticText(this, units.Rect(35, 82, 224, 8), QString());
    m_pStopText->setProperty("controlId", 1021);
    m_pStopText->hide();

    // As the backup result's failures: long paths scroll sideways rather
    // than being cut.
    m_pProblemList = new QListWidget(this);
    m_pProblemList->setProperty("controlId", 1015);
    // Spans 21 to 253 across and 111 to 211 down, inside the group box's 16 to 259 and 98 to 218.
    m_pProblemList->setGeometry(units.Rect(21, 111, 232, 100));
    m_pProblemList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pProblemList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The button was created before the list, so without this Tab would reach the button first.
    setTabOrder(m_pProblemList, ok);
}

int CVerifyResultDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

void CVerifyResultDlg::OnInitDialog()
{
    const QString destination = QString::fromStdString(m_strDestination);
    // The label's width was fixed in the constructor, so the text can be cut to it before the box
    // is shown.
    m_pDestinationText->setText(
        m_pDestinationText->fontMetrics().elidedText(destination, Qt::ElideMiddle, m_pDestinationText->width()));
    m_pDestinationText->setToolTip(destination);
    SetStaticText(m_pOkText, Count("問題なし : ", m_pResult->ok));
    SetStaticText(m_pDamagedText, Count("壊れている : ", m_pResult->damaged));
    SetStaticText(m_pMissingText, Count("見つからない : ", m_pResult->missing));
    SetStaticText(m_pChangedText, Count("変更されている : ", m_pResult->changed));
    if (m_pResult->stopped) {
        SetStaticText(m_pStopText, Count("中断しました。確認していないコピー : ", m_pResult->notChecked));
        m_pStopText->show();
    }
    for (const CopyProblem& problem : m_pResult->problems) {
        auto* line = new QListWidgetItem(QString::fromStdString(problem.path + " : " + problem.reason));
        line->setToolTip(PlainTip(problem.path + "\n" + problem.reason));
        // The list widget takes ownership of the line and deletes it.
        m_pProblemList->addItem(line);
    }
    // An empty list is no keyboard stop.
    m_pProblemList->setFocusPolicy(m_pProblemList->count() > 0 ? Qt::StrongFocus : Qt::NoFocus);
    // Gives the arrow keys a row to start from; NoUpdate leaves that row unselected.
    if (m_pProblemList->count() > 0)
        m_pProblemList->setCurrentRow(0, QItemSelectionModel::NoUpdate);
}
