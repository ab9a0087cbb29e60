#include "about/widgets/aboutwindow.h"

#include "about/contact.h"
#include "base/widgets/theme.h"

#include <QApplication>
#include <QBitmap>
#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>
#include <QToolButton>
#include <QUrl>

namespace telvoro::about {

namespace {

// The window's own background; it is cut away, so only the panel shows.
const QColor kTransparent(255, 255, 0);

constexpr int kClientWidth = 230;
constexpr int kClientHeight = 158;
const QRect kFaceRect(0, 0, 225, 153);
const QRect kShadowRect(8, 8, 222, 153);

// A label that opens its address with the desktop's handler when clicked.
class LinkLabel : public QLabel
{
public:
    LinkLabel(const QString &text, const QUrl &target, QWidget *parent)
        : QLabel(text, parent)
        , m_target(target)
    {
        setCursor(Qt::PointingHandCursor);
        QPalette look = palette();
        look.setColor(QPalette::WindowText, Qt::blue);
        setPalette(look);
        setToolTip(target.toString());
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            QDesktopServices::openUrl(m_target);
        QLabel::mouseReleaseEvent(event);
    }

private:
    QUrl m_target;
};

// The panel as it is drawn: the shadow, then the outlined face over it, on
// the window's background colour.
void paintPanel(QPainter &p, const QPalette &palette)
{
    p.fillRect(0, 0, kClientWidth, kClientHeight, kTransparent);
    p.setPen(Qt::NoPen);
    p.setBrush(palette.color(QPalette::Dark));
    p.drawRoundedRect(kShadowRect, theme::kPanelCorner, theme::kPanelCorner);
    p.setPen(QPen(Qt::black, 0));
    p.setBrush(theme::kGreen);
    // A cosmetic pen on the rectangle's edge covers one pixel more than the
    // rectangle, so the outline is drawn one pixel in.
    p.drawRoundedRect(kFaceRect.adjusted(0, 0, -1, -1), theme::kPanelCorner, theme::kPanelCorner);
}

QPixmap programIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/icons/telvoro.svg"));
    QPainter p(&image);
    renderer.render(&p);
    p.end();
    return QPixmap::fromImage(image);
}

// The designed font where it exists; the platform's sans-serif stands in one
// point smaller, since it runs wider and the texts must fit their places.
QFont aboutFont()
{
    QFont font = theme::designFont();
    if (QFontInfo(font).family() != theme::kDesignFamily)
        font.setPointSize(7);
    return font;
}

} // namespace

AboutWindow::AboutWindow(QWidget *parent)
    : AboutWindow(about::queryMemoryStatus(), parent)
{
}

AboutWindow::AboutWindow(const std::optional<about::MemoryStatus> &memory, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("Про прогу"));
    setModal(true);
    setFixedSize(kClientWidth, kClientHeight);
    setFont(aboutFont());

    QPalette look = palette();
    look.setColor(QPalette::Window, theme::kGreen);
    look.setColor(QPalette::Button, theme::kGreen);
    setPalette(look);
    setAutoFillBackground(false);

    const auto label = [this](const QString &name, const QString &text, const QRect &place) {
        auto *l = new QLabel(text, this);
        l->setObjectName(name);
        l->setGeometry(place);
        l->setAutoFillBackground(true);
        return l;
    };

    m_programIcon = label(QStringLiteral("ProgramIcon"), {}, QRect(8, 12, 32, 32));
    m_programIcon->setAutoFillBackground(false);
    m_programIcon->setPixmap(programIcon(32));

    m_nameLabel = label(QStringLiteral("Label1"), QStringLiteral("Telvoro v2.6"), QRect(57, 6, 150, 30));
    QFont title(QStringLiteral("Times New Roman"));
    title.setStyleHint(QFont::Serif);
    title.setBold(true);
    title.setPixelSize(21);
    m_nameLabel->setFont(title);
    QPalette red = m_nameLabel->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    m_nameLabel->setPalette(red);

    m_contactName = label(QStringLiteral("Label6"), about::contactName(), QRect(16, 48, 110, 15));

    const auto link = [this](const QString &name, const QString &text, const QUrl &target, const QRect &place) {
        auto *l = new LinkLabel(text, target, this);
        l->setObjectName(name);
        l->setGeometry(place);
        l->setAutoFillBackground(true);
        return l;
    };
    m_contactEmail = link(QStringLiteral("Label5"), about::contactEmail(),
                          QUrl(QStringLiteral("mailto:") + about::contactEmail()), QRect(128, 48, 94, 15));
    m_siteCaption = label(QStringLiteral("Label7"), QStringLiteral("Сайт программы:"), QRect(16, 64, 94, 15));
    m_site = link(QStringLiteral("Label8"), about::siteText(), QUrl(about::siteUrl()), QRect(112, 64, 110, 15));

    m_separator = new QFrame(this);
    m_separator->setObjectName(QStringLiteral("Bevel1"));
    m_separator->setFrameStyle(QFrame::HLine | QFrame::Raised);
    m_separator->setGeometry(9, 83, 208, 2);

    m_memoryCaption = label(QStringLiteral("Label3"), QStringLiteral("Мозгов под Окнами:"), QRect(9, 89, 112, 14));
    m_memory = label(QStringLiteral("PhysMem"), {}, QRect(123, 89, 97, 14));
    m_memoryLoadCaption = label(QStringLiteral("Label4"), QStringLiteral("Мозгов in Use:"), QRect(9, 103, 112, 14));
    m_memoryLoad = label(QStringLiteral("FreeRes"), {}, QRect(123, 103, 97, 14));
    if (memory) {
        m_memory->setText(about::physMemText(memory->totalPhys, QLocale::system()));
        m_memoryLoad->setText(about::memoryLoadText(memory->memoryLoad));
    }

    m_okButton = new QToolButton(this);
    m_okButton->setObjectName(QStringLiteral("SpeedButton1"));
    m_okButton->setText(QStringLiteral("OK"));
    m_okButton->setAutoRaise(true);
    m_okButton->setGeometry(80, 120, 73, 22);
    connect(m_okButton, &QToolButton::clicked, this, &QDialog::accept);

    // The background colour is the transparent one: the window keeps only
    // the pixels the panel covers.
    QImage shape(kClientWidth, kClientHeight, QImage::Format_RGB32);
    {
        QPainter p(&shape);
        paintPanel(p, palette());
    }
    setMask(QBitmap::fromImage(shape.createMaskFromColor(kTransparent.rgb(), Qt::MaskInColor)));

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - QPoint(kClientWidth / 2, kClientHeight / 2));
    setWindowOpacity(1.0);
}

AboutWindow::~AboutWindow() = default;

void AboutWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintPanel(p, palette());
}

void AboutWindow::setOpacity(int opacity)
{
    m_opacity = opacity;
    setWindowOpacity(opacity / 255.0);
    emit opacityChanged(opacity);
}

// Steps of 3 from the current opacity down to 0, letting the window repaint
// after each; nothing else waits between them.
void AboutWindow::fadeOut()
{
    for (int n = m_opacity / 3; n >= 0; --n) {
        setOpacity(3 * n);
        QCoreApplication::processEvents();
    }
}

void AboutWindow::done(int result)
{
    if (m_closing)
        return; // a second close while the first one fades
    m_closing = true;
    fadeOut();
    QDialog::done(result);
    m_closing = false;
}

} // namespace telvoro::about
