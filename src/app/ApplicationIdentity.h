#pragma once

#include <QString>

// Names the application and its maker; the platform settings store and the data directory are named
// after them, so call this before the first Settings or LocationInfo exists.
void applyApplicationIdentity();

// The maker's domain, which is also the host of its web site.
QString organizationDomain();
