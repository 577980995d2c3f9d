#include "platform/ui/richtextbox.h"

#include "platform/files/names.h"

#include <QFile>
#include <QFileInfo>

namespace conwav::ui {

namespace {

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
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setAcceptRichText(false);
    setPlainText(QStringLiteral("RichTextBox1"));
}

void RichTextBox::setFileName(const QString& path)
{
    m_fileName = path;
    const QString native = nativeDocumentPath(path);
    QFile file(native);
    if (!file.open(QIODevice::ReadOnly) || QFileInfo(native).isDir()) {
        setPlainText(
            QStringLiteral("Le document %1 est introuvable.").arg(QFileInfo(native).fileName()));
        return;
    }
    setPlainText(files::decodeText(file.readAll()));
}

} // namespace conwav::ui
