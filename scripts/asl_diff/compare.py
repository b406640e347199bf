#!/usr/bin/env python3
"""Runs state-machine documents through the public local runner and through
wyvo-convert -translate, wyvo-validate and wyvo-run, and tables the outcomes.

    compare.py --bin BIN_DIR --modules NODE_MODULES_PARENT [--inputs DIR] [--list] DOC...

Every Task state is answered by one fixed object per state name; Waits take
no time. The input is {} unless --inputs holds DOC's file name with the
suffix ".input.json". Documents that use what the runner does not implement
(JSONata, Assign, Output, Arguments) are counted apart.
"""
import argparse
import collections
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
APART_KEYS = ('Assign', 'Output', 'Arguments')


def answer_for(name):
    return {'TaskResult': name, 'Count': 2, 'Ok': True, 'Records': [{'Id': 1}, {'Id': 2}]}


def walk_states(states):
    for name, state in (states or {}).items():
        if not isinstance(state, dict):
            continue
        yield name, state
        for branch in state.get('Branches') or []:
            if isinstance(branch, dict):
                yield from walk_states(branch.get('States'))
        for key in ('ItemProcessor', 'Iterator'):
            if isinstance(state.get(key), dict):
                yield from walk_states(state[key].get('States'))
        if 'Type' not in state and isinstance(state.get('States'), dict):
            yield from walk_states(state.get('States'))


def apart_reason(doc):
    if doc.get('QueryLanguage') == 'JSONata':
        return 'JSONata'
    for _, state in walk_states(doc.get('States')):
        if state.get('QueryLanguage') == 'JSONata':
            return 'JSONata'
        for key in APART_KEYS:
            if key in state:
                return key
    return None


def run(cmd, timeout=30, **kw):
    try:
        p = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout, **kw)
        return p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired:
        return -1, '', 'timeout'


def first_line(text):
    for line in text.splitlines():
        if line.strip() and not line.startswith('note:'):
            return line.strip()
    return ''


def generalise(text):
    """Groups messages that differ only in names and values."""
    text = re.sub(r'"[^"]*"', '"…"', text)
    text = re.sub(r'TaskName: .*', 'TaskName: …', text)
    text = re.sub(r'\d+', 'N', text)
    return text[:110]


def tool(bin_dir, name):
    """A program in a folder of installed programs or in a build tree."""
    for sub in ('', 'tools/' + name.replace('-', '_')):
        candidate = os.path.join(bin_dir, sub, name)
        if os.path.exists(candidate):
            return candidate
    sys.exit('%s not found under %s' % (name, bin_dir))


def run_v3(bin_dir, path, task_names, input_path, work):
    rc, out, err = run([tool(bin_dir, 'wyvo-convert'), '-action=awstov3', '-translate', '-f', path])
    if rc != 0 or out.startswith('transformer.Transform2To3 error'):
        return 'failed', 'convert: ' + generalise(first_line(out + err))
    flow = os.path.join(work, 'flow.yaml')
    open(flow, 'w').write(out)
    rc, vout, verr = run([tool(bin_dir, 'wyvo-validate'), flow])
    if rc != 0:
        return 'invalid', 'validate: ' + generalise(first_line(vout + verr))
    name = re.search(r'^Name: (.*)$', out, re.M).group(1).strip()
    responses = {('R ' + t): {'0-1000000': {'Return': answer_for(t)}} for t in task_names}
    mocks = {'StateMachines': {name: {'TestCases': {'T': {t: 'R ' + t for t in task_names}}}},
             'MockedResponses': responses}
    mock_path = os.path.join(work, 'mocks.json')
    json.dump(mocks, open(mock_path, 'w'))
    rc, rout, rerr = run([tool(bin_dir, 'wyvo-run'), '--mocks', mock_path, '--test-case', 'T',
                          '--input', input_path, '--max-events', '200000', '--seed', '1', flow])
    if rc != 0:
        return 'failed', 'run: ' + generalise(first_line(rerr) or 'status %d' % rc)
    return 'ok', json.loads(rout)


UUID = re.compile(r'^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$')


def as_list_form(v3, runner):
    """A Parallel or Map result compared as the list it stands for, at the
    end of the flow and inside the lists it holds; random UUIDs compare equal."""
    if isinstance(runner, list) and isinstance(v3, dict):
        if list(v3.keys()) == ['Items'] and isinstance(v3['Items'], list):
            v3 = v3['Items']
        else:
            keys = ['Branch%d' % i for i in range(len(v3))]
            if v3 and sorted(v3.keys()) == sorted(keys):
                v3 = [v3[k] for k in keys]
    if isinstance(runner, list) and isinstance(v3, list) and len(runner) == len(v3):
        return [as_list_form(a, b) for a, b in zip(v3, runner)]
    if isinstance(runner, dict) and isinstance(v3, dict):
        return {k: as_list_form(v, runner.get(k)) for k, v in v3.items()}
    if isinstance(runner, str) and isinstance(v3, str) and UUID.match(runner) and UUID.match(v3):
        return runner
    return v3


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--bin', required=True, help='the build folder, or a folder holding the three programs')
    ap.add_argument('--modules', required=True)
    ap.add_argument('--inputs')
    ap.add_argument('--list', action='store_true', help='name the documents of each cause')
    ap.add_argument('--runner-cache', help='a JSON file keeping the runner\'s results between runs')
    ap.add_argument('docs', nargs='+')
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix='asl-diff-')
    docs, jobs = [], []
    for path in args.docs:
        try:
            doc = json.load(open(path))
        except Exception:
            continue
        if not isinstance(doc, dict):
            continue
        base = os.path.basename(path)
        input_value, input_path = {}, os.path.join(work, 'empty.json')
        if args.inputs and os.path.exists(os.path.join(args.inputs, base.replace('.asl.json', '') + '.input.json')):
            input_path = os.path.join(args.inputs, base.replace('.asl.json', '') + '.input.json')
            input_value = json.load(open(input_path))
        tasks = sorted({n for n, s in walk_states(doc.get('States')) if s.get('Type') == 'Task'})
        docs.append((path, base, doc, tasks, input_path))
        jobs.append({'id': base, 'definition': doc, 'input': input_value,
                     'answers': {t: answer_for(t) for t in tasks}})
    json.dump({}, open(os.path.join(work, 'empty.json'), 'w'))
    # One process per document: a flow that loops without waiting starves
    # the runner's own timers, so only the process's end stops it.
    cache = {}
    if args.runner_cache and os.path.exists(args.runner_cache):
        cache = json.load(open(args.runner_cache))
    runner = {}
    jobs_path = os.path.join(work, 'job.jsonl')
    for job in jobs:
        key = json.dumps([job['definition'], job['input']], sort_keys=True)
        if key in cache:
            runner[job['id']] = cache[key]
            continue
        with open(jobs_path, 'w') as f:
            f.write(json.dumps(job) + '\n')
        rc, out, err = run(['node', os.path.join(HERE, 'runner.mjs'), args.modules, jobs_path], timeout=20)
        try:
            runner[job['id']] = json.loads(out.splitlines()[0])
        except Exception:
            runner[job['id']] = {'status': 'FAILED', 'error': 'runner timeout' if rc == -1 else 'runner crashed'}
        cache[key] = runner[job['id']]
    if args.runner_cache:
        json.dump(cache, open(args.runner_cache, 'w'))

    groups = {'main': collections.Counter(), 'apart': collections.Counter()}
    causes = collections.defaultdict(list)
    invalid = []
    for path, base, doc, tasks, input_path in docs:
        group = 'apart' if apart_reason(doc) else 'main'
        r = runner.get(base, {'status': 'FAILED', 'error': 'runner crashed'})
        status, v3 = run_v3(args.bin, path, tasks, input_path, work)
        if status == 'invalid':
            invalid.append((base, v3))
        runner_ok = r['status'] == 'SUCCEEDED'
        if status == 'ok' and runner_ok:
            outcome = 'same' if as_list_form(v3, r['output']) == r['output'] else 'differs'
            cause = 'output differs' if outcome == 'differs' else None
        elif status != 'ok' and not runner_ok:
            outcome, cause = 'both failed', None
        elif status != 'ok':
            outcome, cause = 'only v3 failed', v3
        else:
            outcome, cause = 'only runner failed', generalise(r.get('error', ''))
        groups[group][outcome] += 1
        if cause:
            causes[(group, outcome, cause)].append(base)

    order = ['same', 'both failed', 'differs', 'only v3 failed', 'only runner failed']
    for group, title in (('main', 'documents the runner implements'),
                         ('apart', 'documents with JSONata, Assign, Output or Arguments (counted apart)')):
        c = groups[group]
        total = sum(c.values())
        completed = c['same'] + c['differs'] + c['only v3 failed']
        print('%s: %d' % (title, total))
        for k in order:
            print('  %-20s %4d' % (k, c[k]))
        if completed:
            print('  same output of runner-completed: %d/%d = %.1f%%' % (c['same'], completed, 100.0 * c['same'] / completed))
        for (g, outcome, cause), names in sorted(causes.items(), key=lambda kv: (-len(kv[1]), kv[0])):
            if g != group:
                continue
            print('    %-18s %3d  %s' % (outcome, len(names), cause))
            if args.list:
                for n in names:
                    print('        ' + n)
        print()
    print('translated documents that do not validate: %d' % len(invalid))
    for base, why in invalid:
        print('    %s  %s' % (base, why))


if __name__ == '__main__':
    main()
