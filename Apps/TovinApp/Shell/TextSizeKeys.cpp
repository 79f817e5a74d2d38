#include "TovinApp/Shell/TextSizeKeys.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include "TovinUI/TextSize.h"

namespace tovin {
namespace {

TextSizeKeys* gMonitor = nullptr;

}  // namespace

TextSizeKeys::TextSizeKeys(TextSize& textSize, QObject* parent)
    : QObject(parent), textSize_(textSize) {}

void TextSizeKeys::install() {
    if (gMonitor != nullptr || QCoreApplication::instance() == nullptr) {
        return;
    }
    gMonitor = new TextSizeKeys(TextSize::shared(), QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(gMonitor);
}

bool TextSizeKeys::installed() {
    return gMonitor != nullptr;
}

bool TextSizeKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return QObject::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag says where the key sits, not a modifier the person holds.
    const Qt::KeyboardModifiers held = key->modifiers() & ~Qt::KeypadModifier;
    if (held != Qt::ControlModifier || key->key() != Qt::Key_Equal) {
        return QObject::eventFilter(watched, event);
    }
    textSize_.grow();
    return true;
}

}  // namespace tovin
