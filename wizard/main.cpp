#include "wizard/PelmarkToolsRavelinApp.h"

#include <QCoreApplication>

extern CPelmarkToolsRavelinApp theApp;

int main(int argc, char** argv)
{
    // The preview pane's web engine draws with the widgets' graphics
    // context; that sharing has to be asked for before Qt starts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return theApp.Run(argc, argv);
}
