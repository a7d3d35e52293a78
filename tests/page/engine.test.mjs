// The page on the oldest engine it runs in: the web view of macOS 10.15 has
// the engine of Safari 13, which lacks some syntax and built-ins that newer
// engines have. The page script must parse there and must bring what it
// lacks, since its polyfills are chosen for that engine only.
import assert from 'node:assert/strict'
import { createRequire } from 'node:module'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { after, before, describe, test } from 'node:test'
import { launchBrowser, openPage, pageScript } from './harness.mjs'

const frontend = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../frontend')
const { parse } = createRequire(path.join(frontend, 'package.json'))('@babel/parser')

// Syntax that Safari 13.0 cannot parse, as nodes of Babel's syntax tree.
const UNSUPPORTED_SYNTAX = [
  ['nullish coalescing', (n) => n.type === 'LogicalExpression' && n.operator === '??'],
  [
    'optional chaining',
    (n) => n.type === 'OptionalMemberExpression' || n.type === 'OptionalCallExpression',
  ],
  [
    'logical assignment',
    (n) => n.type === 'AssignmentExpression' && ['??=', '||=', '&&='].includes(n.operator),
  ],
  ['numeric separator', (n) => n.type === 'NumericLiteral' && n.extra?.raw.includes('_')],
  ['BigInt literal', (n) => n.type === 'BigIntLiteral'],
  [
    'class field',
    (n) =>
      ['ClassProperty', 'ClassPrivateProperty', 'ClassPrivateMethod', 'StaticBlock'].includes(n.type),
  ],
  [
    'regular expression lookbehind',
    (n) => n.type === 'RegExpLiteral' && /\(\?<[=!]/.test(n.pattern),
  ],
  ['regular expression flag d', (n) => n.type === 'RegExpLiteral' && n.flags.includes('d')],
]

function* nodes(node) {
  if (Array.isArray(node)) {
    for (const child of node) yield* nodes(child)
  } else if (node && typeof node === 'object') {
    if (typeof node.type === 'string') yield node
    for (const [key, child] of Object.entries(node)) {
      if (key !== 'loc' && key !== 'extra') yield* nodes(child)
    }
  }
}

// Built-ins that Safari 13.0 lacks, each with a use that needs it.
const MISSING_BUILT_INS = [
  ['Array.prototype.at', 'delete Array.prototype.at', () => [1, 2, 3].at(-1) === 3],
  [
    'Array.prototype.findLast',
    'delete Array.prototype.findLast',
    () => [1, 2, 3].findLast((x) => x < 3) === 2,
  ],
  ['Object.hasOwn', 'delete Object.hasOwn', () => Object.hasOwn({ a: 1 }, 'a')],
  [
    'String.prototype.replaceAll',
    'delete String.prototype.replaceAll',
    () => 'a-b-c'.replaceAll('-', '') === 'abc',
  ],
  ['Promise.any', 'delete Promise.any', () => typeof Promise.any === 'function'],
]

describe('on the oldest engine', () => {
  let browser
  before(async () => {
    browser = await launchBrowser()
  })
  after(() => browser?.close())

  test('the page script uses no syntax the engine cannot parse', () => {
    const tree = parse(pageScript, { sourceType: 'script' })
    const found = []
    for (const node of nodes(tree.program)) {
      for (const [name, matches] of UNSUPPORTED_SYNTAX) {
        if (matches(node)) found.push(`${name} at ${node.loc.start.line}:${node.loc.start.column}`)
      }
    }
    assert.deepEqual(found, [])
  })

  test('the page script brings the built-ins the engine lacks, and the page starts', async () => {
    const removals = MISSING_BUILT_INS.map(([, removal]) => removal).join(';')
    const p = await openPage(browser, undefined, { beforePage: removals })
    try {
      assert.equal(p.logAtEnd[0], 'call:CheckUpdates')
      assert.deepEqual(p.pageErrors, [])
      assert.equal((await p.view()).status, 'Controllo aggiornamenti...')
      for (const [name, , use] of MISSING_BUILT_INS) {
        assert.equal(await p.page.evaluate(`(${use})()`), true, name)
      }
    } finally {
      await p.close()
    }
  })
})
