#!/usr/bin/python3
"""Runs Debian's elastix with the arguments it is given, but with the
B-spline parameter file's bending-energy penalty left out: the penalty takes
most of a run's time, and a test of the real program must stay short."""
import os
import re
import sys

args = sys.argv[1:]
for i, arg in enumerate(args):
    if i > 0 and args[i - 1] == '-p' and os.path.basename(arg) == 'bspline.txt':
        text = open(arg).read()
        text = text.replace('(Registration "MultiMetricMultiResolutionRegistration")',
                            '(Registration "MultiResolutionRegistration")')
        text = text.replace('(Metric "AdvancedMattesMutualInformation" "TransformBendingEnergyPenalty")',
                            '(Metric "AdvancedMattesMutualInformation")')
        text = re.sub(r'^\(Metric[01]Weight [^)]*\)\n', '', text, flags=re.M)
        assert 'TransformBendingEnergyPenalty' not in text
        light = os.path.join(os.path.dirname(arg), 'bspline-light.txt')
        with open(light, 'w') as f:
            f.write(text)
        args[i] = light
os.execv('/usr/bin/elastix', ['elastix'] + args)
