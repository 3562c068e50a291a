#include "presentationlibrarytest.h"
