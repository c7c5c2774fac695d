#pragma once

#include <QAction>
#include <QWidget>

// Finds a window's control by the id it carries in its "controlId" property.
template <typename T>
T* FindControl(QObject* root, int id)
{
    for (T* child : root->findChildren<T*>())
        if (child->property("controlId").toInt() == id)
            return child;
    return nullptr;
}

template <typename T>
QList<T*> FindControls(QObject* root, int id)
{
    QList<T*> found;
    for (T* child : root->findChildren<T*>())
        if (child->property("controlId").toInt() == id)
            found.append(child);
    return found;
}
