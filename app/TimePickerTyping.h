#pragma once

class QDateTimeEdit;

// Lets the user type digits into `picker` as soon as it has focus: entering it
// by mouse or keyboard selects the section under the cursor, so the first
// digit replaces that section instead of being refused. The picker owns the
// filter that does it.
void SelectSectionOnEntry(QDateTimeEdit *picker);
