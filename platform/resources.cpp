// SPDX-License-Identifier: GPL-3.0-or-later
// Resource modules: templates, menus, strings and icons, reached through an
// instance handle; and menu bars built from menu templates.

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>

#include <cstring>

#include "platform/detail/queue.h"
#include "platform/detail/resources.h"
#include "platform/detail/text.h"
#include "platform/detail/window_registry.h"

namespace platform::detail {
namespace {

struct Modules {
    std::mutex mutex;
    std::vector<const ResourceModule*> modules;
    std::map<HICON, QIcon> icons;
};

Modules& resourceModules() {
    static Modules* m = new Modules;
    return *m;
}

struct MenuRecord {
    HWND owner = 0;
    std::map<UINT, QPointer<QAction>> actions;
};

std::map<HMENU, MenuRecord>& menus() {
    static auto* m = new std::map<HMENU, MenuRecord>;
    return *m;
}

HMENU nextMenu = 0x200000;

void fill(QMenu* menu, std::span<const MenuItemTemplate> items, MenuRecord& record, HWND owner);

QAction* addItem(QWidget* target, const MenuItemTemplate& item, MenuRecord& record, HWND owner) {
    auto* action = new QAction(fromBytes(item.text), target);
    if (item.checked) {
        action->setCheckable(true);
        action->setChecked(true);
    }
    const UINT id = static_cast<UINT>(item.id);
    QObject::connect(action, &QAction::triggered, action, [owner, id, action] {
        // The platform keeps check marks; the procedure sets them.
        if (action->isCheckable()) action->setChecked(!action->isChecked());
        SendMessageA(owner, WM_COMMAND, MAKEWPARAM(id, 0), 0);
    });
    record.actions[id] = action;
    target->addAction(action);
    return action;
}

void fill(QMenu* menu, std::span<const MenuItemTemplate> items, MenuRecord& record, HWND owner) {
    for (const MenuItemTemplate& item : items) {
        if (!item.popup.empty()) {
            QMenu* sub = menu->addMenu(fromBytes(item.text));
            fill(sub, item.popup, record, owner);
        } else if (item.id == 0 && item.text.empty()) {
            menu->addSeparator();
        } else {
            addItem(menu, item, record, owner);
        }
    }
}

}  // namespace

const ResourceModule* moduleOf(HINSTANCE instance) {
    std::lock_guard lock(resourceModules().mutex);
    if (instance == 0 || instance > resourceModules().modules.size()) return nullptr;
    return resourceModules().modules[instance - 1];
}

const DialogTemplate* findDialog(HINSTANCE instance, int id) {
    const ResourceModule* m = moduleOf(instance);
    if (!m) return nullptr;
    for (const DialogTemplate& d : m->dialogs)
        if (d.id == id) return &d;
    return nullptr;
}

const MenuTemplate* findMenu(HINSTANCE instance, int id) {
    const ResourceModule* m = moduleOf(instance);
    if (!m) return nullptr;
    for (const MenuTemplate& t : m->menus)
        if (t.id == id) return &t;
    return nullptr;
}

namespace {

QIcon iconFrom(const IconResource& r) {
    QIcon icon{QPixmap(r.xpm.data())};
    for (const IconImage& image : r.images) {
        QPixmap pixmap;
        if (pixmap.loadFromData(image.png.data(), static_cast<uint>(image.png.size()), "PNG")) icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

QIcon iconOf(HICON icon) {
    {
        std::lock_guard lock(resourceModules().mutex);
        auto it = resourceModules().icons.find(icon);
        if (it != resourceModules().icons.end()) return it->second;
    }
    // Icon handles are the icon's id; look it up in every module.
    QIcon result;
    std::lock_guard lock(resourceModules().mutex);
    for (const ResourceModule* m : resourceModules().modules)
        for (const IconResource& r : m->icons)
            if (static_cast<HICON>(r.id) == icon && result.isNull()) result = iconFrom(r);
    resourceModules().icons[icon] = result;
    return result;
}

HICON defaultIcon() {
    std::lock_guard lock(resourceModules().mutex);
    for (const ResourceModule* m : resourceModules().modules)
        if (!m->icons.empty()) return static_cast<HICON>(m->icons.front().id);
    return 0;
}

HMENU buildMenu(HINSTANCE instance, int menuId, QMenuBar* bar, HWND owner) {
    const MenuTemplate* t = findMenu(instance, menuId);
    if (!t) return 0;
    const HMENU h = ++nextMenu;
    MenuRecord& record = menus()[h];
    record.owner = owner;
    for (const MenuItemTemplate& item : t->items) {
        if (!item.popup.empty()) {
            QMenu* menu = bar->addMenu(fromBytes(item.text));
            fill(menu, item.popup, record, owner);
        } else {
            addItem(bar, item, record, owner);
        }
    }
    return h;
}

void forgetMenu(HMENU menu) { menus().erase(menu); }

}  // namespace platform::detail

namespace platform {

using namespace detail;

HINSTANCE RegisterModule(const ResourceModule& module) {
    std::lock_guard lock(resourceModules().mutex);
    resourceModules().modules.push_back(&module);
    return static_cast<HINSTANCE>(resourceModules().modules.size());
}

int LoadStringA(HINSTANCE instance, UINT id, char* buf, int max) {
    if (!buf || max <= 0) return 0;
    buf[0] = '\0';
    const ResourceModule* m = moduleOf(instance);
    if (!m) return 0;
    for (const StringResource& s : m->strings) {
        if (s.id != id) continue;
        const int n = std::min<int>(static_cast<int>(s.text.size()), max - 1);
        std::memcpy(buf, s.text.data(), static_cast<std::size_t>(n));
        buf[n] = '\0';
        return n;
    }
    return 0;
}

HICON LoadIconA(HINSTANCE instance, int id) {
    const ResourceModule* m = moduleOf(instance);
    if (!m) return 0;
    for (const IconResource& r : m->icons)
        if (r.id == id) return static_cast<HICON>(id);
    return 0;
}

HMENU GetMenu(HWND hwnd) {
    return onUi<HMENU>([&]() -> HMENU {
        Window* w = find(hwnd);
        return w && !w->isControl ? w->menu : 0;
    });
}

DWORD CheckMenuItem(HMENU menu, UINT id, UINT flags) {
    return onUi<DWORD>([&]() -> DWORD {
        auto it = menus().find(menu);
        if (it == menus().end()) return 0xFFFF'FFFF;
        auto a = it->second.actions.find(id);
        if (a == it->second.actions.end() || !a->second) return 0xFFFF'FFFF;
        QAction* action = a->second;
        const DWORD previous = action->isChecked() ? MF_CHECKED : MF_UNCHECKED;
        action->setCheckable(true);
        action->setChecked(flags & MF_CHECKED);
        return previous;
    });
}

}  // namespace platform
