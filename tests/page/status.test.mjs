// What the version label and the status line show for the back-end's events.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'
import { launchBrowser, openPage } from './harness.mjs'

let browser
before(async () => {
  browser = await launchBrowser()
})
after(() => browser?.close())

async function withPage(body) {
  const p = await openPage(browser)
  try {
    await body(p)
    assert.deepEqual(p.pageErrors, [])
  } finally {
    await p.close()
  }
}

describe('status line', () => {
  test('a check without an update: checking text until "updates_done" hides it', () =>
    withPage(async (p) => {
      assert.equal((await p.view()).status, 'Controllo aggiornamenti...')
      await p.emit('set_version', '1.0.7')
      await p.emit('pending_updates')
      assert.equal((await p.view()).status, 'Controllo aggiornamenti...')
      await p.emit('updates_done')
      assert.equal((await p.view()).status, null)
    }))

  test('a download: zero with one decimal, then whole numbers, hidden when stored', () =>
    withPage(async (p) => {
      await p.emit('start_download')
      assert.equal((await p.view()).status, 'Scarico aggiornamenti 0% (0.0 Kb / 0.0 Kb) ...')
      await p.emit('download_progress', { percent: 24.69134, size: 1234567, total: 5000000 })
      assert.equal((await p.view()).status, 'Scarico aggiornamenti 25% (1235 Kb / 5000 Kb) ...')
      await p.emit('download_complete')
      assert.equal((await p.view()).status, null)
      // Hidden through the extraction that follows, and still after the check ends.
      await p.emit('updates_done')
      assert.equal((await p.view()).status, null)
    }))

  for (const event of ['download_complete', 'updates_done']) {
    test(`"${event}" hides a progress text`, () =>
      withPage(async (p) => {
        await p.emit('download_progress', { percent: 10, size: 100, total: 1000 })
        assert.notEqual((await p.view()).status, null)
        await p.emit(event)
        assert.equal((await p.view()).status, null)
      }))
  }

  test('progress texts round halves away from zero and keep the sign', () =>
    withPage(async (p) => {
      const cases = [
        { record: { percent: 24.69134, size: 1234567, total: 5000000 }, text: '25% (1235 Kb / 5000 Kb)' },
        { record: { percent: 0, size: 499, total: 1000 }, text: '0% (0 Kb / 1 Kb)' },
        { record: { percent: 0, size: 500, total: 1000 }, text: '0% (1 Kb / 1 Kb)' },
        { record: { percent: 0, size: 1500, total: 2500 }, text: '0% (2 Kb / 3 Kb)' },
        { record: { percent: 2.5, size: 0, total: 0 }, text: '3% (0 Kb / 0 Kb)' },
        { record: { percent: 0.5, size: 0, total: 0 }, text: '1% (0 Kb / 0 Kb)' },
        { record: { percent: 24.4999, size: 0, total: 0 }, text: '24% (0 Kb / 0 Kb)' },
        { record: { percent: 99.5, size: 5000000, total: 5000000 }, text: '100% (5000 Kb / 5000 Kb)' },
        { record: { percent: -2.5, size: 0, total: 0 }, text: '-3% (0 Kb / 0 Kb)' },
        { record: { percent: -25, size: 1000, total: -4000 }, text: '-25% (1 Kb / -4 Kb)' },
        { record: { percent: -50, size: 750, total: -1500 }, text: '-50% (1 Kb / -2 Kb)' },
        { record: { percent: -0.4, size: 0, total: -400 }, text: '0% (0 Kb / 0 Kb)' },
        { record: { percent: 4.2e-7, size: 21, total: 5e9 }, text: '0% (0 Kb / 5000000 Kb)' },
      ]
      const logged = []
      for (const { record, text } of cases) {
        await p.emit('download_progress', record)
        assert.equal((await p.view()).status, `Scarico aggiornamenti ${text} ...`, JSON.stringify(record))
        logged.push('console:' + JSON.stringify(record))
      }
      const log = await p.log()
      assert.deepEqual(log.filter((l) => l.startsWith('console:')), logged)
    }))
})

describe('version label', () => {
  test('absent until "set_version", then "v" and the version', () =>
    withPage(async (p) => {
      assert.equal((await p.view()).chip, null)
      await p.emit('pending_updates')
      await p.emit('start_download')
      assert.equal((await p.view()).chip, null)
      await p.emit('set_version', '1.0.7')
      assert.equal((await p.view()).chip, 'v1.0.7')
      const box = await p.page.locator('.v-chip').boundingBox()
      assert.ok(box.x < 8 && box.y < 8 && box.height === 24, `chip at ${JSON.stringify(box)}`)
    }))

  test('an empty version shows no empty chip', () =>
    withPage(async (p) => {
      await p.emit('set_version', '')
      assert.equal((await p.view()).chip, null)
      assert.equal(await p.page.locator('.v-chip').count(), 0)
    }))
})
