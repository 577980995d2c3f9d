#include "platform/ui/richtextbox.h"

#include "platform/error.h"
#include "platform/files/names.h"
#include "platform/files/regularfile.h"

#include <QFile>
#include <QFileInfo>

namespace conwav::ui {

namespace {

constexpr qint64 kLargestDocument = 4 << 20;

// "/usr/share/conwav\Modop.txt": the program joins folder and name with a backslash, which on
// Linux is an ordinary character, so it is read as a separator when the path does not exist as it
// stands.
QString nativeDocumentPath(const QString& path)
{
    if (QFileInfo::exists(path))
        return path;
    QString native = path;
    native.replace(u'\\', u'/');
    return native;
}

} // namespace

RichTextBox::RichTextBox(QWidget* parent)
    : QTextEdit(parent)
{
    setReadOnly(true);
    // A caret the arrow keys move, though nothing can be typed: a screen reader reads the line
    // it comes to, one line per Down.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setAcceptRichText(false);
    setPlainText(QStringLiteral("RichTextBox1"));
}

void RichTextBox::setFileName(const QString& path)
{
    m_fileName = path;
    const QString native = nativeDocumentPath(path);
    // A document that is not a regular file (a FIFO would never finish opening) or that is far
    // larger than any help text is as good as missing.
    QByteArray bytes;
    try {
        bytes = files::readRegularFile(QFile::encodeName(native), kLargestDocument);
    } catch (const PlatformError&) {
        setPlainText(
            QStringLiteral("Le document %1 est introuvable.").arg(QFileInfo(native).fileName()));
        return;
    }
    setPlainText(files::decodeText(bytes));
}

} // namespace conwav::ui
