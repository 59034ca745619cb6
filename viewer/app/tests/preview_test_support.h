// What the preview channel's tests and benchmark share: the object that
// takes the result a preview session posts, and the children of a process
// (the viewers its session workers started).
#pragma once

#include <QDir>
#include <QEvent>
#include <QObject>
#include <QString>

#include <fstream>
#include <string>
#include <vector>

#include <sys/types.h>

#include "preview/preview_proc.h"

namespace preview_test {

// Keeps the result of the last session event posted to it.
class ResultCatcher final : public QObject {
public:
    bool event(QEvent* event) override
    {
        if (event->type() != CPreviewProcEvent::kType) return QObject::event(event);
        result = static_cast<CPreviewProcEvent*>(event)->result();
        return true;
    }
    int result = 0;
};

// The children of a process, of every thread of it ("self" for this one).
inline std::vector<pid_t> ChildrenOf(const std::string& process)
{
    std::vector<pid_t> children;
    const QString tasks = QString::fromStdString("/proc/" + process + "/task");
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream in((tasks + "/" + tid + "/children").toStdString());
        pid_t pid;
        while (in >> pid) children.push_back(pid);
    }
    return children;
}

}  // namespace preview_test
