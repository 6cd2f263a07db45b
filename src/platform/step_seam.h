// The step test seam, shared by the platform layers: a point before every step that a job
// takes on a folder or on an entry of one, where a test can act (swap the folder for a link).
#pragma once

// Runs the armed hook, if any, with the number of this step.
void step_seam_point();
