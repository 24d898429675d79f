#include "wizard/PelmarkToolsRavelinApp.h"

extern CPelmarkToolsRavelinApp theApp;

int main(int argc, char** argv)
{
    return theApp.Run(argc, argv);
}
